# check_includes.cmake -- asks the compiler which files it reads for each file of a room, with
# the room's own include path, and holds every one of them to the rooms' order: a header of a
# room is taken only by its room's name through the include root the build gives that room (so
# a `../` that climbs out of a room, or a path written out in full, is refused), and a room kept
# free of Allegro reads none of Allegro's headers, however they are named.
# cmake -DCOMPILER=... -DROOM=... -DINCLUDES=<file> -DFILES=<list> -DROOM_ROOTS=<dir> -DPROJECT_DIR=<dir>
#       -DALLEGRO_HEADERS=<file, or empty where the room may use Allegro> -P check_includes.cmake
# A file of the game's is one that lies in the project's tree (the build's room links included);
# any other is a system header, whose spelling the compiler chooses (clang's has "..").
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

get_filename_component(project_real "${PROJECT_DIR}" REALPATH)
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
        get_filename_component(real "${dep}" REALPATH)
        string(FIND "${real}/" "${project_real}/" in_project)
        string(FIND "${dep}" "${ROOM_ROOTS}/" in_rooms)
        if(in_project EQUAL 0 OR in_rooms EQUAL 0)
            # A file of the game's: only through a room's include root, by the room's name.
            set(by_root FALSE)
            foreach(root IN LISTS allowed_roots)
                string(FIND "${dep}" "${root}" at)
                if(at EQUAL 0)
                    set(by_root TRUE)
                endif()
            endforeach()
            if(dep MATCHES "(^|/)\\.\\.(/|$)")
                string(APPEND faults "${source} climbs out of its room: it reads ${dep}\n")
            elseif(NOT by_root)
                string(APPEND faults "${source} reads ${dep}, which is not a header of a room it may use, "
                                     "taken by that room's name\n")
            endif()
        elseif(real IN_LIST allegro_headers AND NOT allegro_told)
            # A system header; the first of Allegro's says it, the ones it pulls in add nothing.
            string(APPEND faults "${source} reads ${dep}, a header of Allegro, which ${ROOM} may not use\n")
            set(allegro_told TRUE)
        endif()
    endforeach()
endforeach()
if(faults)
    message("${faults}")   # unwrapped, a fault a line
    message(FATAL_ERROR "${ROOM}: the rooms' order is broken")
endif()
