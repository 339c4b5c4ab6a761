#pragma once

// Writes that fail for real, on disk, even for root: CI runs as root, whom file permissions do not stop,
// so a read-only folder proves nothing there. Each way below fails for any user.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace olvar::testing
{

enum class WriteBlock
{
    MissingFolder,   // the folder to write into does not exist
    FolderIsAFile,   // a regular file stands where the folder should be (and below it nothing can be made)
    TargetIsAFolder, // a folder with contents stands where the file should be: the rename over it fails
    FileTooLarge,    // the process may not write a file that big (RLIMIT_FSIZE); a previous file is there
};

inline const char* nameOf(WriteBlock how)
{
    switch (how)
    {
    case WriteBlock::MissingFolder:
        return "missing folder";
    case WriteBlock::FolderIsAFile:
        return "folder is a file";
    case WriteBlock::TargetIsAFolder:
        return "target is a folder";
    case WriteBlock::FileTooLarge:
        return "file too large";
    }
    return "?";
}

inline constexpr WriteBlock allWriteBlocks[] = {WriteBlock::MissingFolder, WriteBlock::FolderIsAFile,
                                                WriteBlock::TargetIsAFolder, WriteBlock::FileTooLarge};

/** Below base, a folder into which writing fileName fails the given way, with something worth keeping at
    the target where there can be: a previous file, a folder's contents, the file standing in for the
    folder. A writer that creates its folder gets a folder below a file in the FolderIsAFile case. */
inline std::filesystem::path blockedFolder(const std::filesystem::path& base, const std::string& fileName,
                                           WriteBlock how)
{
    namespace fs = std::filesystem;
    const auto folder = base / "blocked";
    switch (how)
    {
    case WriteBlock::MissingFolder:
        return folder;
    case WriteBlock::FolderIsAFile:
        fs::create_directories(base);
        std::ofstream(folder, std::ios::binary) << "a file, not a folder\n";
        return folder / "below";
    case WriteBlock::TargetIsAFolder:
        fs::create_directories(folder / fileName);
        std::ofstream(folder / fileName / "keep.txt", std::ios::binary) << "kept\n";
        return folder;
    case WriteBlock::FileTooLarge:
        fs::create_directories(folder);
        std::ofstream(folder / fileName, std::ios::binary) << "previous\n";
        return folder;
    }
    return folder;
}

/** While it lives, no file of this process may grow past the given size: a write past it fails with
    EFBIG (the signal that would otherwise end the process is ignored meanwhile). */
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};

/** Calls write() under the conditions the way of blocking needs and returns what it returned. */
template <class Write>
bool writeBlocked(WriteBlock how, Write&& write)
{
    if (how != WriteBlock::FileTooLarge)
        return write();
    const FileSizeLimit limit(8); // smaller than any document
    return write();
}

/** Every entry below root by relative path: a file's contents, "<folder>" or "-> target" for a link. Two
    equal trees show that a failed write changed nothing and left no temporary behind. */
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        const auto relative = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[relative] = "<folder>";
        else
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream contents;
            contents << in.rdbuf();
            tree[relative] = contents.str();
        }
    }
    return tree;
}

} // namespace olvar::testing
