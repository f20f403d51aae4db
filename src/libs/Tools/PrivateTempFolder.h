#pragma once
// Temporary files of the program hold patient data (unpacked archives, new first images): they
// live only in folders of the program's own, which no other local user can list, read, plant
// files in or replace.
//
// The root is "<base>/tarnwick-<uid>", base being $XDG_RUNTIME_DIR when it is set and usable
// (an absolute path to a folder this user owns, closed to others) and else the system temporary
// folder ($TMPDIR or /tmp). The root is made with mode 0700 when missing; an existing one is
// used only when it is a real folder (no link), owned by this user and open to nobody else:
// otherwise it is refused and the reason given. Inside it every user of temporary files gets a
// folder of its own, made exclusively (mkdtemp) and locked while it is in use, so that the
// clean-up at the next start tells it apart from one a killed run left behind.
#include <filesystem>
#include <string>

namespace tarnwick {

// The program's private temporary root, made when missing; empty, with error set, when it cannot
// be made or an existing one is refused.
std::filesystem::path PrivateTempRoot(std::string* error = nullptr);
// The system temporary folder: $TMPDIR when it names a folder, else /tmp.
std::filesystem::path SystemTempFolder();

// One private temporary folder: made exclusively with mode 0700 inside the root, locked while
// the object lives, and removed with everything in it when the object goes.
class PrivateTempFolder {
public:
    PrivateTempFolder() = default;
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // Where a folder is made.
    enum class Place {
        // In the private root: the runtime folder where it is usable, a small RAM disk.
        PrivateRoot,
        // Directly in the system temporary folder, as "tarnwick-<uid>-<purpose>-XXXXXX", for
        // contents too large for the runtime folder (unpacked archives). mkdtemp makes the name
        // exclusively with mode 0700: no other user can plant it first or enter it.
        SystemTemp,
    };

    // Makes the folder, named after purpose ("scan" or "disclaimer", the program's two; any
    // other is refused) and a random part. False, with error set, when the purpose is not one
    // of those, the root is refused or no folder could be made.
    bool Create(const std::string& purpose, std::string* error = nullptr, Place place = Place::PrivateRoot);
    bool IsCreated() const { return m_fd >= 0; }
    // Ends with no separator; empty until Create succeeded.
    const std::filesystem::path& Path() const { return m_path; }
    // Makes the new file name inside the folder, exclusively and with mode 0600 (an existing
    // name fails); the open descriptor, or -1 with errno set.
    int CreateFile(const std::string& name) const;
    // Removes the folder with everything in it and releases the lock.
    void Remove();

private:
    std::filesystem::path m_path;
    int m_fd = -1; // the folder itself, locked
};

// Removes the folders an earlier run left behind when it was killed: in the private temporary
// root and directly in the system temporary folder, only folders of the shape Create makes
// ("<purpose>-XXXXXX", "tarnwick-<uid>-<purpose>-XXXXXX"), of this user, with mode 0700, that no
// running process holds (their lock can be taken). Everything else there, a folder of the user
// of whatever name included, stays. Returns how many folders were removed. The program calls it
// once at start.
int RemoveAbandonedPrivateTempFolders();

} // namespace tarnwick
