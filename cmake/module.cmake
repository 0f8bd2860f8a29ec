# tf_module(<target>): what the code that links <target> may include of the module in the
# calling folder, and what the module's own code may include.
#
# Every file includes by its path from the top of the tree ("platform/win32/win32.h"), but no
# target is given the top of the tree. Each module's headers (this folder and below) are linked
# into the build tree instead, the internal ones (internal.h, *_internal.h: private to their
# folder) apart:
#   <build>/include/<target>/public/<path>    the module's interface: PUBLIC, so a target
#                                             that links the module sees it, and only then
#   <build>/include/<target>/private/<path>   the internal headers: PRIVATE, its own sources
# A header added or removed is picked up at the next build (CONFIGURE_DEPENDS). The tests and
# benchmarks are not layers: their folders keep the whole tree on their include path.
function(tf_module target)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    if(name STREQUAL "internal.h" OR name MATCHES "_internal\\.h$")
      set(side private)
    else()
      set(side public)
    endif()
    get_filename_component(dir ${root}/${side}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${side}/${header} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${root}/public ${root}/private)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root}/public)
  else()
    target_include_directories(${target} PUBLIC ${root}/public PRIVATE ${root}/private)
  endif()
endfunction()
