# check_includes.cmake -- asks the compiler which files it reads for each file of a room, with
# the room's own include path, and holds every one of them to the rooms' order: a header of a
# room is taken only by its room's name through the include root the build gives that room (so
# a `../` that climbs out of a room, or a path written out in full, is refused), and a room kept
# free of Allegro reads none of Allegro's headers, however they are named.
# cmake -DCOMPILER=... -DROOM=... -DINCLUDES=<file> -DFILES=<list> -DROOM_ROOTS=<dir>
#       -DALLEGRO_HEADERS=<file, or empty where the room may use Allegro> -P check_includes.cmake
cmake_minimum_required(VERSION 3.16)
file(STRINGS ${INCLUDES} include_dirs)
set(flags -std=c++17)
foreach(dir IN LISTS include_dirs)
    list(APPEND flags -I${dir})
endforeach()
set(allowed_roots)
foreach(dir IN LISTS include_dirs)
    if(dir MATCHES "^${ROOM_ROOTS}/([^/]+)$")
        list(APPEND allowed_roots "${dir}/${CMAKE_MATCH_1}/")
    endif()
endforeach()
set(allegro_headers)
if(ALLEGRO_HEADERS)
    file(STRINGS ${ALLEGRO_HEADERS} allegro_headers)
endif()

set(faults)
foreach(source IN LISTS FILES)
    # -M: the compiler lists every file it opened, spelled as it found them.
    execute_process(COMMAND ${COMPILER} ${flags} -x c++ -M ${source}
                    RESULT_VARIABLE failed OUTPUT_VARIABLE deps ERROR_VARIABLE errors)
    if(failed)
        string(APPEND faults "${source} does not compile with ${ROOM}'s include path:\n${errors}")
        continue()
    endif()
    string(REGEX REPLACE "\\\\\n" " " deps "${deps}")
    string(REGEX REPLACE "^[^:]*: *" "" deps "${deps}")
    string(STRIP "${deps}" deps)
    string(REGEX REPLACE "[ \n]+" ";" deps "${deps}")
    list(REMOVE_AT deps 0)   # the file itself
    set(allegro_told FALSE)
    foreach(dep IN LISTS deps)
        set(by_root FALSE)
        foreach(root IN LISTS allowed_roots)
            string(FIND "${dep}" "${root}" at)
            if(at EQUAL 0)
                set(by_root TRUE)
            endif()
        endforeach()
        if(dep MATCHES "(^|/)\\.\\.(/|$)")
            string(APPEND faults "${source} climbs out of its room: it reads ${dep}\n")
        elseif(by_root)
            continue()
        elseif(dep MATCHES "^${ROOM_ROOTS}/" OR dep MATCHES "^(${PROJECT_DIR}/)?(src|tests|tools|bench)/")
            string(APPEND faults "${source} reads ${dep}, which is not a header of a room it may use, "
                                 "taken by that room's name\n")
        else()
            get_filename_component(real "${dep}" REALPATH)
            # The first of Allegro's headers says it; the ones that header pulls in add nothing.
            if(real IN_LIST allegro_headers AND NOT allegro_told)
                string(APPEND faults "${source} reads ${dep}, a header of Allegro, which ${ROOM} may not use\n")
                set(allegro_told TRUE)
            endif()
        endif()
    endforeach()
endforeach()
if(faults)
    message("${faults}")   # unwrapped, a fault a line
    message(FATAL_ERROR "${ROOM}: the rooms' order is broken")
endif()
