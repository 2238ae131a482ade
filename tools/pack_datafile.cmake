# pack_datafile.cmake -- packs zumbla.dat with the library's dat tool from the list that
# make_assets writes: one object a line, in file order, as its name, its kind and its source file.
#   cmake -DDAT=dat -DLIST=objects.txt -DOUTPUT=zumbla.dat [-DDEPTH=24] -P pack_datafile.cmake
# Run in the folder of the sources. -n0 keeps the list's order, -s1 leaves out the grabber's
# bookkeeping, pictures go in at the screen's 15-bit colour, so that loading them converts nothing
# (at 24 bits the library read 3 bytes a pixel and converted every picture as the game started;
# DEPTH=24 packs such a file, as older builds made it, which the tests check the game still takes);
# each object is then named after its constant, which only `dat -l` shows.
foreach(variable DAT LIST OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "pack_datafile.cmake: ${variable} is not given")
    endif()
endforeach()

if(NOT DEFINED DEPTH)
    set(DEPTH 15)
endif()

# dat leaves a palette entry's spare fourth byte as it finds it in memory, so two packings of the
# same pictures differed there. Every byte of memory that dat gets from malloc is set first (to
# 0, the complement of 255), which makes zumbla.dat the same bytes on every build.
set(ENV{MALLOC_PERTURB_} 255)

file(STRINGS ${LIST} lines)
if(NOT lines)
    message(FATAL_ERROR "pack_datafile.cmake: ${LIST} lists no objects")
endif()
file(REMOVE ${OUTPUT})
foreach(line IN LISTS lines)
    separate_arguments(fields UNIX_COMMAND "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 3)
        message(FATAL_ERROR "pack_datafile.cmake: ${LIST}: not a name, kind and file: ${line}")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 kind)
    list(GET fields 2 file)
    string(TOUPPER ${file} added_as)   # dat names an object after its file: game.mid is GAME_MID
    string(REPLACE "." "_" added_as ${added_as})
    execute_process(COMMAND ${DAT} -n0 -s1 -bpp ${DEPTH} -a -t ${kind} ${OUTPUT} ${file} RESULT_VARIABLE failed)
    if(NOT failed)
        execute_process(COMMAND ${DAT} -n0 -s1 ${OUTPUT} ${added_as} NAME=${name} RESULT_VARIABLE failed)
    endif()
    if(failed)
        message(FATAL_ERROR "pack_datafile.cmake: dat could not add ${file} as ${name} (${failed})")
    endif()
endforeach()
