// temp_folders.cpp -- the folders under /tmp that the tests of the built program run games in,
// each removed at the end even when a test failed.
#include "temp_folders.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <vector>

// Every folder made, so that a failed test leaves none behind.
static std::vector<std::string> temp_dirs;

std::string make_temp_dir(const char *what)
{
    std::string name = std::string("/tmp/brikovane-e2e-") + what + "-XXXXXX";
    if (!mkdtemp(&name[0]))
        return "";
    temp_dirs.push_back(name);
    return name;
}

static int make_writable(const char *path, const struct stat *st, int type, FTW *)
{
    if (type == FTW_D || type == FTW_DNR)
        chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}

static int remove_entry(const char *path, const struct stat *, int, FTW *)
{
    std::remove(path);
    return 0;
}

void remove_temp_dir(const std::string &dir)
{
    if (dir.rfind("/tmp/brikovane-e2e-", 0) != 0)
        return;
    // A folder made read-only by a test is made writable again first.
    nftw(dir.c_str(), make_writable, 16, FTW_PHYS);
    nftw(dir.c_str(), remove_entry, 16, FTW_PHYS | FTW_DEPTH);
}

void remove_temp_dirs_made()
{
    for (const std::string &dir : temp_dirs)
        remove_temp_dir(dir);
}

void copy_file(const std::string &from, const std::string &to, unsigned mode)
{
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    }
    chmod(to.c_str(), mode);
}
