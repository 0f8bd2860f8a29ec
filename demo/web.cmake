# The page: build-web/web/ holds index.html and the program twice, with worker threads
# (tablefog.js, for a cross-origin isolated page) and without (tablefog-st.js); the page
# loads the one it can run. `cmake --build build-web --target tablefog_web` makes both.
set(TF_WEB_DIR ${CMAKE_SOURCE_DIR}/platform/win32/backend/web)
set(TABLEFOG_WEB_OUTPUT ${CMAKE_BINARY_DIR}/web CACHE PATH "Where the page is written")
set(TABLEFOG_WEB_NAME tablefog CACHE STRING "The program's file name in the page")
set_target_properties(tablefog PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TABLEFOG_WEB_OUTPUT}
                                          OUTPUT_NAME ${TABLEFOG_WEB_NAME})
# ASYNCIFY lets the program's own loop hand the page its turn at every present and wait.
target_link_options(tablefog PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web,worker --profiling-funcs "--pre-js=${TF_WEB_DIR}/page.js")
# Nothing below 64 KiB, as on the system the layers imitate: a pointer there would read as a
# resource or class number (IS_INTRESOURCE).
target_link_options(tablefog PRIVATE -sGLOBAL_BASE=65536)
# The rasterisers never wait: their code stays as it is, without the unwinding's bookkeeping.
target_link_options(tablefog PRIVATE "-sASYNCIFY_REMOVE=['*raster::*']")
set_property(TARGET tablefog APPEND PROPERTY LINK_DEPENDS ${TF_WEB_DIR}/page.js)
if(TABLEFOG_WEB_THREADS)
  # The workers are made before the program starts: a thread made later would wait for the
  # page's turn, which the program only gives at a present.
  target_link_options(tablefog PRIVATE "-sPTHREAD_POOL_SIZE=Math.min(navigator.hardwareConcurrency||1,16)")
  add_custom_target(tablefog_web ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TF_WEB_DIR}/index.html ${TABLEFOG_WEB_OUTPUT}/index.html
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/one-thread
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
            -DTABLEFOG_WEB_THREADS=OFF -DTABLEFOG_WEB_OUTPUT=${TABLEFOG_WEB_OUTPUT}
            -DTABLEFOG_WEB_NAME=tablefog-st
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}/one-thread --target tablefog
    DEPENDS tablefog ${TF_WEB_DIR}/index.html
    COMMENT "The page, with and without worker threads"
    VERBATIM)
endif()
