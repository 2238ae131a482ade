// library_leaks.cpp -- what the leak checker leaves to the library, in the tests that drive its
// synthesiser: it opens the instrument set's datafile for every tune until every instrument is
// loaded, and never closes it. The tests count those handles themselves; the checker, which
// cannot follow the system library's frames, sees only its file reader.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:_pack_fdopen\n";
}
#endif
