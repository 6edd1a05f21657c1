// The per-user directory of windows: one record file per window in the
// private runtime folder's "windows" folder, named by the window's handle
// ("0001A2B4.window"), so any process of the user can find a window by class
// or title, learn which process and socket own it, and record show state.
//
//   VelmoraWindow 1
//   handle<TAB>0001A2B4        8 hexadecimal digits
//   pid<TAB>1234               owning process
//   start<TAB>98765            the owner's start time (tells a reused process id apart)
//   socket<TAB>1234-1.sock     the owner's socket in the bus folder (a plain "*.sock" name)
//   class<TAB>PYX              class name, percent-escaped UTF-8
//   title<TAB>Velmora          title, percent-escaped UTF-8
//   show<TAB>1                 recorded show state: SW_HIDE, SW_SHOWNORMAL,
//                              SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
//
// Handles are random 32-bit numbers from 0x10000 up, unique across the user's
// processes (allocated under the directory's lock). A record whose process has
// ended (or whose process id now belongs to another process) is dead: lookups
// skip it and remove it, so a crashed program's windows disappear. Records are
// replaced atomically, so readers never see half a record. The file
// "foreground" holds the handle of the window last brought to the front.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "platform/WindowMessages.h"

namespace velmora::platform {

struct WindowRecord {
    WindowHandle handle = 0;
    pid_t pid = 0;
    uint64_t startTime = 0;
    std::string socket;
    std::u16string className;
    std::u16string title;
    int show = SW_SHOWNORMAL;

    bool operator==(const WindowRecord&) const = default;
};

std::string EncodeWindowRecord(const WindowRecord& record);
std::optional<WindowRecord> DecodeWindowRecord(std::string_view text);

class WindowDirectory {
public:
    explicit WindowDirectory(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // <runtime>/windows, created private.
    static Result<WindowDirectory> Open();

    const std::filesystem::path& folder() const { return folder_; }

    // Stores `record` under a new handle (record.handle is ignored) and gives the handle.
    Result<WindowHandle> Add(WindowRecord record);
    void Remove(WindowHandle handle);
    // The live window `handle`, or nullopt.
    std::optional<WindowRecord> Lookup(WindowHandle handle) const;
    // Every live window, in handle order.
    std::vector<WindowRecord> List() const;
    // Changes a live window's record under the lock; false when it is gone.
    bool Update(WindowHandle handle, const std::function<void(WindowRecord&)>& change);

    Status SetForeground(WindowHandle handle);
    // The foreground window, 0 when none or when it is gone.
    WindowHandle Foreground() const;

private:
    std::filesystem::path RecordFile(WindowHandle handle) const;
    std::optional<WindowRecord> Load(WindowHandle handle) const;  // live or dead
    void RemoveIfDead(WindowHandle handle) const;
    std::filesystem::path folder_;
};

}  // namespace velmora::platform
