# check_symbols.cmake -- a room kept free of Allegro names none of its symbols: no object of the
# room's library leaves undefined a symbol that the very library file the game links defines.
# cmake -DNM=... -DARCHIVE=<the room's library> -DALLEGRO=<liballeg.so> -P check_symbols.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${ALLEGRO}
                RESULT_VARIABLE failed OUTPUT_VARIABLE exported)
if(failed OR NOT exported)
    message(FATAL_ERROR "cannot read the symbols of ${ALLEGRO}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${exported}")
set(allegro)
foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    string(REGEX REPLACE "@.*" "" name "${name}")
    list(APPEND allegro "${name}")
endforeach()

# --format=posix: "object.o:" heads each member's list, then one "symbol U" line per name.
execute_process(COMMAND ${NM} --undefined-only --format=posix ${ARCHIVE}
                RESULT_VARIABLE failed OUTPUT_VARIABLE undefined)
if(failed)
    message(FATAL_ERROR "cannot read the symbols of ${ARCHIVE}")
endif()
string(REPLACE "\n" ";" lines "${undefined}")
set(member "")
set(faults "")
foreach(line IN LISTS lines)
    if(line MATCHES "^(.*)\\[(.*)\\]:$" OR line MATCHES "^()(.*):$")
        set(member "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^([^ ]+) U")
        string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
        if(name IN_LIST allegro)
            string(APPEND faults "${member} calls or reads Allegro's ${name}\n")
        endif()
    endif()
endforeach()
if(faults)
    message("${faults}")   # unwrapped, a fault a line
    message(FATAL_ERROR "${ARCHIVE} needs Allegro")
endif()
