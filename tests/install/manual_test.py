#!/usr/bin/env python3
"""The desktop entry passes desktop-file-validate, the manual page formats without a warning,
and the manual names every word, key, host setting and exit code that the program's --help
and the README's tables name, with the program's version.

  manual_test.py <source dir> <built tablefog.6> <tablefog binary>
"""
import os
import re
import subprocess
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(cmd, **env):
    e = dict(os.environ, LC_ALL="C.UTF-8", **env)
    return subprocess.run(cmd, capture_output=True, text=True, env=e)


def sections(text):
    """Rendered manual: heading -> body."""
    out, name = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            name = line
            out[name] = ""
        elif name:
            out[name] += line + "\n"
    return out


def help_part(text, title):
    """The lines of one --help paragraph, from its title to the blank line."""
    m = re.search(r"^" + re.escape(title) + r".*\n((?:.+\n)*)", text, re.M)
    return m.group(1) if m else ""


def readme_table(readme, heading):
    """First cells of the table under a README heading."""
    part = readme.split("## " + heading + "\n", 1)[1].split("\n## ", 1)[0]
    return [row.split("|")[1].strip() for row in part.splitlines()
            if row.startswith("|") and not row.startswith("|---")][1:]


def main(src, manual, binary):
    r = run(["desktop-file-validate", os.path.join(src, "demo/desktop/tablefog.desktop")])
    check(r.returncode == 0 and not (r.stdout + r.stderr).strip(),
          "desktop-file-validate: " + r.stdout + r.stderr)

    r = run(["groff", "-ww", "-man", "-z", manual])
    check(r.returncode == 0 and not r.stderr, "groff: " + r.stderr)
    r = run(["man", "--warnings", "-l", manual], MANWIDTH="80", MAN_KEEP_FORMATTING="")
    check(r.returncode == 0 and not r.stderr, "man --warnings: " + r.stderr)
    # Plain text: no overstriking, no hyphenation breaks across lines.
    text = run(["man", "-P", "cat", "-l", manual], MANWIDTH="1000", MANROFFOPT="-rHY=0",
               MAN_KEEP_FORMATTING="").stdout
    text = re.sub(r".\x08", "", text)
    parts = sections(text)
    for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "ENVIRONMENT",
                 "EXIT STATUS", "FILES"):
        check(name in parts, "no section " + name)
    if failures:
        return
    words = re.findall(r"^ {7}(\S.*)$", parts["OPTIONS"], re.M)

    version = run([binary, "--version"]).stdout.splitlines()[0]
    check(re.fullmatch(r"tablefog \d+\.\d+\.\d+", version), "--version says " + version)
    check(version in text.splitlines()[-1], "the manual's footer is not " + version)
    check(f"\u201c{version}\u201d" in parts["OPTIONS"], "--version's text is not " + version)

    usage = run([binary, "--help"]).stdout
    readme = open(os.path.join(src, "README.md")).read()

    named = set()
    for line in help_part(usage, "Words").splitlines():
        named.update(re.findall(r"\b[A-Z][A-Z_]+=?", line[:20]))
    for cell in readme_table(readme, "Command line"):
        named.update(re.findall(r"`([A-Z][A-Z_]+=?)", cell))
    check(len(named) >= 16, f"only {sorted(named)} read from --help and the README")
    for word in sorted(named):
        # A valued word is followed by its value's name; AUTOKILL must not pass on AUTOKILL_TIME=.
        after = r"[a-z]" if word.endswith("=") else r"(,|\s|$)"
        check(any(re.search(r"(^|, )" + re.escape(word) + after, w) for w in words),
              f"OPTIONS does not describe {word}")
    for flag in ("--help", "-h", "-?", "--version"):
        check(any(re.search(r"(^|, )" + re.escape(flag) + r"(,|$)", w) for w in words),
              f"OPTIONS does not describe {flag}")

    keys = set()
    for title in ("Framework keys", "Demonstration keys"):
        keys.update(re.findall(r"\b(?:Alt\+\w+|F\d+|Tab|Esc|Space|Enter|Left|Right|Up|Down|I|V)\b",
                               help_part(usage, title)))
    check(len(keys) >= 16, f"only {sorted(keys)} read from --help")
    key_items = " , ".join(re.findall(r"^ {7}(\S.*)$", parts["KEYS"], re.M))
    for key in sorted(keys):
        check(re.search(r"(^|[ ,/])" + re.escape(key) + r"([ ,/]|$)", key_items),
              f"KEYS does not describe {key}")

    env_help = set(re.findall(r"TABLEFOG_\w+", help_part(usage, "Environment")))
    env_readme = {c.strip("`") for c in readme_table(readme, "Host settings")}
    env_man = set(re.findall(r"^ {7}(TABLEFOG_\w+)", parts["ENVIRONMENT"], re.M))
    check(env_help and env_man == env_help == env_readme,
          f"host settings: manual {sorted(env_man)}, --help {sorted(env_help)}, "
          f"README {sorted(env_readme)}")

    codes_readme = set(readme_table(readme, "Exit codes"))
    codes_man = set(re.findall(r"^ {7}(\d+)\b", parts["EXIT STATUS"], re.M))
    codes_help = set(re.findall(r"\b(\d+) (?:\(|quit|could|drawing)",
                                usage.split("Exit codes:", 1)[-1]))
    check(codes_readme and codes_man == codes_readme == codes_help,
          f"exit codes: manual {sorted(codes_man)}, README {sorted(codes_readme)}, "
          f"--help {sorted(codes_help)}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])
    for f in failures:
        print("FAILED:", f)
    print("ok" if not failures else f"{len(failures)} failures")
    sys.exit(1 if failures else 0)
