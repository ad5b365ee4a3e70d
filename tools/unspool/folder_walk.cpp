// The walk of a folder for unspool pack: every regular file and every empty
// folder under it, in an order fixed by their names alone; symbolic links
// are followed, and whatever is not a file or a folder is refused. The walk
// goes on past a refusal, so that one run names them all.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "pack.h"

struct FolderId { dev_t device; ino_t inode; };

// What the walk carries down the tree.
struct Walk {
    std::vector<FolderId> ancestors;   // the folders being walked, to tell a link that loops
    FolderId output;                   // an earlier OUT inside the folder, left out
    std::vector<FolderEntry>* entries;
    bool refused;                      // something was refused, and named on stderr
};

// Prints why path is refused, and returns false.
static bool Refuse(const std::string& path, const char* reason) {
    fprintf(stderr, "unspool pack: %s: %s\n", path.c_str(), reason);
    return false;
}

// Refuse, and the walk goes on knowing.
static void Refuse(Walk& walk, const std::string& path, const char* reason) {
    walk.refused = true;
    Refuse(path, reason);
}

// What path is when it is neither a regular file nor a folder, for the
// message that refuses it.
static const char* KindRefused(mode_t mode) {
    if (S_ISFIFO(mode)) return "is a FIFO, which cannot be packed";
    if (S_ISSOCK(mode)) return "is a socket, which cannot be packed";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, which cannot be packed";
    return "is not a regular file or a folder, so it cannot be packed";
}

// The names in the folder at path, sorted by their bytes, or false with a
// message on stderr.
static bool ReadFolder(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return Refuse(path, strerror(errno));
    errno = 0;
    while (dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    int error = errno;
    closedir(dir);
    if (error != 0) return Refuse(path, strerror(error));
    std::sort(names.begin(), names.end());
    return true;
}

// Adds what the folder at path (with stat st, entry name prefix name, ""
// for the top) holds to the walk's entries, depth first. What cannot be
// packed is named on stderr and marks the walk refused.
static void WalkInto(const std::string& path, const std::string& name, const struct stat& st,
                     Walk& walk) {
    std::vector<std::string> children;
    if (!ReadFolder(path, children)) {
        walk.refused = true;
        return;
    }
    if (children.empty() && !name.empty())
        walk.entries->push_back({name, path, true, 0, st.st_mtime, false, false});
    walk.ancestors.push_back({st.st_dev, st.st_ino});
    for (const std::string& child : children) {
        std::string childPath = path + "/" + child, childName = name + child;
        if (child.find('\\') != std::string::npos) {
            Refuse(walk, childPath,
                   "has a '\\' in its name, which Windows takes for a folder separator");
            continue;
        }
        struct stat info;
        if (stat(childPath.c_str(), &info) != 0) {
            int error = errno;
            struct stat link;
            bool isLink = lstat(childPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
            Refuse(walk, childPath,
                   isLink && error == ENOENT  ? "is a symbolic link that leads nowhere"
                   : isLink && error == ELOOP ? "is a symbolic link that loops"
                                              : strerror(error));
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            bool loops = false;
            for (const FolderId& id : walk.ancestors)
                loops = loops || (id.device == info.st_dev && id.inode == info.st_ino);
            if (loops)
                Refuse(walk, childPath,
                       "is a symbolic link that loops (to a folder that holds it)");
            else WalkInto(childPath, childName + "/", info, walk);
        } else if (S_ISREG(info.st_mode)) {
            if (info.st_dev == walk.output.device && info.st_ino == walk.output.inode) continue;
            walk.entries->push_back({childName, childPath, false, (uint64_t)info.st_size,
                                     info.st_mtime, !(info.st_mode & S_IWUSR),
                                     (info.st_mode & S_IXUSR) != 0});
        } else {
            Refuse(walk, childPath, KindRefused(info.st_mode));
        }
    }
    walk.ancestors.pop_back();
}

// Fills entries with every regular file and empty folder under folder,
// sorted component by component, but for the file at outPath: packing
// again into the folder does not pack the last result. Returns false, with
// a message naming the path on stderr for each thing there that cannot be
// packed or read.
bool WalkFolder(const char* folder, const char* outPath, std::vector<FolderEntry>& entries) {
    struct stat st, out;
    if (stat(folder, &st) != 0) return Refuse(folder, strerror(errno));
    Walk walk = {{}, {0, 0}, &entries, false};
    if (stat(outPath, &out) == 0) walk.output = {out.st_dev, out.st_ino};
    std::string top = folder;
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    WalkInto(top, "", st, walk);
    return !walk.refused;
}
