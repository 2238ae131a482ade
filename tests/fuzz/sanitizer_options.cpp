// sanitizer_options.cpp -- the sanitizers' settings for every fuzzer, built into each one.

// The library's synthesiser opens its patch set to load the instruments and never closes it:
// once in the game, at every input in the patch set's fuzzer. That one leak is known.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:digmid_load_patches\n";
}

// A small quarantine of freed memory and no filling of new blocks: most of a check's time went
// to the page faults of fresh memory. Overruns and uses after free are still caught.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=4:max_malloc_fill_size=0";
}
