# Fails when a core file includes anything of a host: the core reaches the
# machine only through the platform interface, so it builds unchanged for every
# host. Run by the build before the core compiles (cmake -P, with FILES a
# ;-list of absolute paths and ROOT the source folder).
#
# A core file may include:
#   - the C++ standard library, by its own names (<cstdint>, <string>; no
#     <x.h>, no <dir/x>), threads excepted: the core runs on one thread;
#   - core headers: "app/", "brush/", "panel/", "screen/", "tablet/" (their
#     subfolders too) and the interface itself, "platform/<name>.h" (hosts live
#     outside the core's include root, under hosts/, so the compiler refuses
#     them too).
# The host's side of the interface (platform/host_hooks.h, platform/host_file.h)
# belongs to src/platform itself: the rest of the core calls the interface only.
set(core_folders "app|brush|panel|screen|tablet")
set(no_threads "thread|mutex|shared_mutex|condition_variable|future|stop_token|semaphore|latch|barrier")
set(failures "")
foreach(file IN LISTS FILES)
    file(RELATIVE_PATH name "${ROOT}" "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        set(bad "")
        if(line MATCHES "<([^>]*)>")
            set(header "${CMAKE_MATCH_1}")
            if(NOT header MATCHES "^[a-z_]+$" OR header MATCHES "^(${no_threads})$")
                set(bad "not a core header")
            endif()
        elseif(line MATCHES "\"([^\"]*)\"")
            set(header "${CMAKE_MATCH_1}")
            if(header MATCHES "^platform/host_(hooks|file)\\.h$")
                if(NOT name MATCHES "^src/platform/[^/]+$")
                    set(bad "the host's side of the platform interface")
                endif()
            elseif(NOT header MATCHES "^((${core_folders})/([a-z0-9_]+/)*[a-z0-9_]+|platform/[a-z0-9_]+)\\.h$")
                set(bad "not a core header")
            endif()
        else()
            set(bad "an include the check cannot read")
        endif()
        if(bad)
            string(STRIP "${line}" line)
            string(APPEND failures "\n  ${name}: ${line} (${bad})")
        endif()
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "The core includes host headers:${failures}\n"
            "A core file reaches the machine only through src/platform/*.h; "
            "host code lives under hosts/<host>/.")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
