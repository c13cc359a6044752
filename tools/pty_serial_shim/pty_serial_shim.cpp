// Preloaded into a process (LD_PRELOAD) so that libserialport accepts pseudo-terminals:
// - its port lookup checks and reads the sysfs link /sys/class/tty/<name>, which a
//   pseudo-terminal does not have: lstat() and readlink() answer a made-up link for
//   /sys/class/tty/pts/N while /dev/pts/N exists;
// - opening a port reads and sets the modem lines, which a pseudo-terminal refuses:
//   TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC on a pseudo-terminal succeed (lines DTR, RTS, CTS, DSR);
// - the ports named in TROVIX_SHIM_PORTS (colon-separated, "/dev/pts/3:/dev/pts/7") are added
//   to the listing of /sys/class/tty, so they show up in sp_list_ports().
// With TROVIX_SHIM_THIS_PROCESS_ONLY set, the shim stays in the process it was preloaded into:
// it takes itself (and that switch) out of the environment before main(), so the programs the
// process starts, such as the browser opened for a sign-in, run without it.
// Everything else goes to the C library unchanged.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char kTtyClass[] = "/sys/class/tty/";
constexpr const char kPtsLink[] = "/sys/class/tty/pts/";

template<typename Fn> Fn next(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Unix98 pseudo-terminal slaves have the major numbers 136 to 143.
bool isPseudoTerminal(int fd)
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// "/sys/class/tty/pts/N" of an existing /dev/pts/N: the device name "pts/N", else empty.
std::string fakedTtyLink(const char *path)
{
    if (std::strncmp(path, kPtsLink, sizeof kPtsLink - 1) != 0) {
        return {};
    }
    const std::string name = path + sizeof kTtyClass - 1;
    return access(("/dev/" + name).c_str(), F_OK) == 0 ? name : std::string();
}

void fillLinkStat(struct stat *st)
{
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFLNK | 0777;
    st->st_nlink = 1;
}

std::vector<std::string> extraPorts()
{
    std::vector<std::string> ports;
    const char *list = std::getenv("TROVIX_SHIM_PORTS");
    if (!list) {
        return ports;
    }
    std::string all = list;
    std::size_t start = 0;
    while (start <= all.size()) {
        const auto end = all.find(':', start);
        const std::string port
            = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (port.rfind("/dev/", 0) == 0 && port.size() > 5) {
            ports.push_back(port.substr(5));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return ports;
}

struct Listing
{
    DIR *dir;
    std::vector<std::string> pending; // extra names still to be listed
};

std::mutex g_mutex;
std::vector<Listing> g_listings;

__attribute__((constructor)) void keepToThisProcess()
{
    if (std::getenv("TROVIX_SHIM_THIS_PROCESS_ONLY")) {
        unsetenv("LD_PRELOAD");
        unsetenv("TROVIX_SHIM_THIS_PROCESS_ONLY");
    }
}

} // namespace

extern "C" {

ssize_t readlink(const char *path, char *buffer, size_t size)
{
    static const auto real = next<ssize_t (*)(const char *, char *, size_t)>("readlink");
    const std::string name = fakedTtyLink(path);
    if (!name.empty()) {
        const std::string target = "../../devices/pty-shim/" + name;
        const size_t n = std::min(size, target.size());
        std::memcpy(buffer, target.data(), n);
        return static_cast<ssize_t>(n);
    }
    return real(path, buffer, size);
}

// libserialport 0.1.1 calls the old versioned stat entry point.
int __lxstat(int version, const char *path, struct stat *st)
{
    static const auto real = next<int (*)(int, const char *, struct stat *)>("__lxstat");
    if (!fakedTtyLink(path).empty()) {
        fillLinkStat(st);
        return 0;
    }
    return real(version, path, st);
}

int lstat(const char *path, struct stat *st)
{
    static const auto real = next<int (*)(const char *, struct stat *)>("lstat");
    if (!fakedTtyLink(path).empty()) {
        fillLinkStat(st);
        return 0;
    }
    return real(path, st);
}

int ioctl(int fd, unsigned long request, ...)
{
    static const auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)
        && isPseudoTerminal(fd)) {
        if (request == TIOCMGET && argument) {
            *static_cast<int *>(argument) = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;
        }
        return 0;
    }
    return real(fd, request, argument);
}

DIR *opendir(const char *name)
{
    static const auto real = next<DIR *(*)(const char *)>("opendir");
    DIR *dir = real(name);
    if (dir && std::strcmp(name, "/sys/class/tty") == 0) {
        std::lock_guard lock(g_mutex);
        g_listings.push_back(Listing {dir, extraPorts()});
    }
    return dir;
}

int closedir(DIR *dir)
{
    static const auto real = next<int (*)(DIR *)>("closedir");
    {
        std::lock_guard lock(g_mutex);
        for (auto it = g_listings.begin(); it != g_listings.end(); ++it) {
            if (it->dir == dir) {
                g_listings.erase(it);
                break;
            }
        }
    }
    return real(dir);
}

// After the real entries: one made-up entry per extra port.
static bool nextExtra(DIR *dir, struct dirent *entry)
{
    std::lock_guard lock(g_mutex);
    for (auto &listing : g_listings) {
        if (listing.dir == dir && !listing.pending.empty()) {
            const std::string name = listing.pending.front();
            listing.pending.erase(listing.pending.begin());
            std::memset(entry, 0, sizeof *entry);
            entry->d_ino = 1;
            entry->d_type = DT_LNK;
            std::strncpy(entry->d_name, name.c_str(), sizeof entry->d_name - 1);
            return true;
        }
    }
    return false;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
int readdir_r(DIR *dir, struct dirent *entry, struct dirent **result)
{
    static const auto real = next<int (*)(DIR *, struct dirent *, struct dirent **)>("readdir_r");
    const int rc = real(dir, entry, result);
    if (rc == 0 && *result == nullptr && nextExtra(dir, entry)) {
        *result = entry;
    }
    return rc;
}
#pragma GCC diagnostic pop

struct dirent *readdir(DIR *dir)
{
    static const auto real = next<struct dirent *(*)(DIR *)>("readdir");
    static thread_local struct dirent extra;
    struct dirent *entry = real(dir);
    if (!entry && nextExtra(dir, &extra)) {
        return &extra;
    }
    return entry;
}

} // extern "C"
