# Fails when a core file includes anything of a host, or a header of a layer
# above its own: the core reaches the machine only through the platform
# interface, so it builds unchanged for every host, and its folders stand in
# layers, each built on the ones below it. Run by the build before the core
# compiles (cmake -P, with FILES a ;-list of absolute paths and ROOT the source
# folder they lie under as src/<folder>/).
#
# A core file may include:
#   - the C++ standard library, by its own names (<cstdint>, <string>; no
#     <x.h>, no <dir/x>), threads excepted: the core runs on one thread;
#   - core headers of its own layer or one below it (their subfolders too).
#     The layers, lowest first: "platform/<name>.h" (the interface itself),
#     "records/", "screen/", "brush/", "tablet/", "panel/", "app/" (hosts live
#     outside the core's include root, under hosts/, so the compiler refuses
#     them too).
# The host's side of the interface (platform/host.h, host_hooks.h, host_file.h)
# belongs to src/platform itself: the rest of the core calls the interface only.
set(layers platform records screen brush tablet panel app)
set(core_folders "records|screen|brush|tablet|panel|app")
set(no_threads "thread|mutex|shared_mutex|condition_variable|future|stop_token|semaphore|latch|barrier")

# The number of the first line of file that is line (the include as read).
function(line_number file line result)
    file(READ "${file}" text)
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\n" ";" all "${text}")
    string(REPLACE ";" "," line "${line}")
    string(REPLACE "[" "(" line "${line}")
    string(REPLACE "]" ")" line "${line}")
    set(number 0)
    foreach(each IN LISTS all)
        math(EXPR number "${number} + 1")
        if(each STREQUAL line)
            set(${result} ${number} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result} "?" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(file IN LISTS FILES)
    file(RELATIVE_PATH name "${ROOT}" "${file}")
    # The file's own layer; a file outside src/<folder>/ has none to keep.
    set(own_rank -1)
    if(name MATCHES "^src/([a-z]+)/")
        set(own "${CMAKE_MATCH_1}")
        list(FIND layers "${own}" own_rank)
    endif()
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
            if(header MATCHES "^platform/host(_hooks|_file)?\\.h$")
                if(NOT name MATCHES "^src/platform/[^/]+$")
                    set(bad "the host's side of the platform interface")
                endif()
            elseif(NOT header MATCHES "^((${core_folders})/([a-z0-9_]+/)*[a-z0-9_]+|platform/[a-z0-9_]+)\\.h$")
                set(bad "not a core header")
            elseif(own_rank GREATER_EQUAL 0 AND header MATCHES "^([a-z]+)/")
                set(theirs "${CMAKE_MATCH_1}")
                list(FIND layers "${theirs}" their_rank)
                if(their_rank GREATER own_rank)
                    set(bad "an upward include: ${theirs} stands above ${own}")
                endif()
            endif()
        else()
            set(bad "an include the check cannot read")
        endif()
        if(bad)
            line_number("${file}" "${line}" number)
            string(STRIP "${line}" line)
            string(APPEND failures "\n  ${name}:${number}: ${line} (${bad})")
        endif()
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "The core's includes break its layers:${failures}\n"
            "A core file reaches the machine only through src/platform/*.h (host "
            "code lives under hosts/<host>/), and includes only its own folder "
            "and those below it: platform < records < screen < brush < tablet < "
            "panel < app.")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
