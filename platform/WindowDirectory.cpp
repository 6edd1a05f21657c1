/*
 * Stores window records as small text files and decides which of them still count. Methods that
 * change the folder take its ".lock" file exclusively, while readers go through Load without it
 * and rely on files being replaced whole. Lookup adds the check that the owner still runs, and
 * hands dead or unreadable records to RemoveIfDead, which takes the lock itself. Code already
 * holding the lock therefore uses Load and Alive, as Update does, and not Lookup.
 */
#include "platform/WindowDirectory.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/KnownFolders.h"
#include "platform/PercentText.h"
#include "platform/Process.h"

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "VelmoraWindow 1";
// The order is part of the format: DecodeWindowRecord reads values by these positions, and
// EncodeWindowRecord must write the lines in the same order.
constexpr const char* kFields[] = {"handle", "pid", "start", "socket", "class", "title", "show"};

// Takes digits only, without sign or spaces, and refuses an empty text. UINT64_MAX has 20 digits,
// so longer input is refused at once.
std::optional<uint64_t> ParseDecimal(std::string_view digits, uint64_t max) {
    if (digits.empty() || digits.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests value * 10 + d > max without overflowing; checking d first keeps max - d from
        // wrapping. With max 3, "10" has value 1 at its second digit, and 1 > (3 - 0) / 10 = 0
        // refuses it.
        if (d > max || value > (max - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// An empty ProcessStartTime does not equal a filled optional, so it counts as dead.
bool Alive(const WindowRecord& r) { return ProcessStartTime(r.pid) == std::optional<uint64_t>(r.startTime); }

// The result lies between 0x10000 and 0x7FFEFFFF, so it is never 0, which means no window. It may
// already be taken; Add checks that.
uint32_t RandomHandle() {
    uint32_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != sizeof r) r = std::random_device{}();
    // From 0x10000 up, clear of the small values the window system gives meanings to.
    return 0x10000u + (r % 0x7FFE0000u);
}

}  // namespace

// The socket name is written unescaped, so it must meet the decoder's rule for it or the record
// cannot be loaded again.
std::string EncodeWindowRecord(const WindowRecord& r) {
    std::string out(kHeader);
    out += "\nhandle\t" + Hex8(r.handle);
    out += "\npid\t" + std::to_string(r.pid);
    out += "\nstart\t" + std::to_string(r.startTime);
    out += "\nsocket\t" + r.socket;
    out += "\nclass\t" + PercentEncode(Pyx::N(r.className), PrintableByte);
    out += "\ntitle\t" + PercentEncode(Pyx::N(r.title), PrintableByte);
    out += "\nshow\t" + std::to_string(r.show);
    out += '\n';
    return out;
}

// Accepts just the header and the seven fields in order; any deviation gives nullopt and no
// partial record.
std::optional<WindowRecord> DecodeWindowRecord(std::string_view text) {
    std::string_view values[std::size(kFields)];
    auto nextLine = [&](std::string_view& line) {
        size_t nl = text.find('\n');
        if (nl == std::string_view::npos) return false;  // every line ends with a newline
        line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != kHeader) return std::nullopt;
    for (size_t i = 0; i < std::size(kFields); ++i) {
        if (!nextLine(line)) return std::nullopt;
        std::string_view name = kFields[i];
        // The length test comes first so that line[name.size()] exists. A name followed by a tab
        // and nothing else passes with an empty value, which the parsers below judge.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != '\t')
            return std::nullopt;
        values[i] = line.substr(name.size() + 1);
    }
    // Text after the last field is refused too.
    if (!text.empty()) return std::nullopt;

    WindowRecord r;
    auto handle = ParseHex32(values[0]);
    // The limit keeps the later cast to pid_t in range.
    auto pid = ParseDecimal(values[1], 0x7FFFFFFF);
    auto start = ParseDecimal(values[2], UINT64_MAX);
    auto cls = PercentDecode(values[4], PrintableByte);
    auto title = PercentDecode(values[5], PrintableByte);
    // Recorded states run from 0 to 3; other show commands, such as SW_RESTORE (9), are refused.
    auto show = ParseDecimal(values[6], SW_SHOWMAXIMIZED);
    if (!handle || *handle == 0 || !pid || *pid == 0 || !start || !cls || !title || !show) return std::nullopt;
    // The socket is a plain "<name>.sock" file of the bus folder, nothing that leads elsewhere.
    std::string_view socket = values[3];
    // Six characters is the shortest name possible, one before ".sock", as in "a.sock".
    if (socket.size() < 6 || socket.size() > 64 || socket[0] == '.' || socket.substr(socket.size() - 5) != ".sock" ||
        !std::all_of(socket.begin(), socket.end(), [](char c) { return FileNameByte(c); }))
        return std::nullopt;
    r.handle = *handle;
    r.pid = static_cast<pid_t>(*pid);
    r.startTime = *start;
    r.socket = std::string(values[3]);
    r.className = Pyx::W(*cls);
    r.title = Pyx::W(*title);
    r.show = static_cast<int>(*show);
    return r;
}

Result<WindowDirectory> WindowDirectory::Open() {
    auto folder = PrivateRuntimeFolder("windows");
    if (!folder) return folder.status();
    return WindowDirectory(*folder);
}

fs::path WindowDirectory::RecordFile(WindowHandle handle) const { return folder_ / (Hex8(handle) + ".window"); }

std::optional<WindowRecord> WindowDirectory::Load(WindowHandle handle) const {
    auto bytes = ReadWholeFile(RecordFile(handle));
    if (!bytes || !bytes->has_value()) return std::nullopt;
    auto record = DecodeWindowRecord(**bytes);
    // The handle inside must match the file name, so a record copied to another name is not taken
    // for that window.
    if (!record || record->handle != handle) return std::nullopt;
    return record;
}

// Loads the record again under the lock, since it may have been replaced after the caller's
// unlocked look. Without the lock nothing is removed.
void WindowDirectory::RemoveIfDead(WindowHandle handle) const {
    auto lock = FileLock::Acquire(folder_ / ".lock", FileLock::Mode::Exclusive);
    if (!lock) return;
    auto record = Load(handle);
    // A record that cannot be read is as dead as one whose process ended.
    if (!record || !Alive(*record)) ::unlink(RecordFile(handle).c_str());
}

// The lock spans both the search for a free name and the write, so two processes cannot settle on
// the same handle.
Result<WindowHandle> WindowDirectory::Add(WindowRecord record) {
    auto lock = FileLock::Acquire(folder_ / ".lock", FileLock::Mode::Exclusive);
    if (!lock) return lock.status();
    for (int attempt = 0; attempt < 64; ++attempt) {
        WindowHandle handle = RandomHandle();
        std::error_code ec;
        if (fs::exists(RecordFile(handle), ec)) continue;
        record.handle = handle;
        Status s = ReplaceFile(RecordFile(handle), EncodeWindowRecord(record));
        if (!s) return s;
        return handle;
    }
    return Status::Error(EAGAIN, "no free window handle");
}

void WindowDirectory::Remove(WindowHandle handle) {
    auto lock = FileLock::Acquire(folder_ / ".lock", FileLock::Mode::Exclusive);
    ::unlink(RecordFile(handle).c_str());
}

std::optional<WindowRecord> WindowDirectory::Lookup(WindowHandle handle) const {
    if (handle == 0) return std::nullopt;
    auto record = Load(handle);
    if (record && Alive(*record)) return record;
    std::error_code ec;
    // Asks for the lock only when there is a file to remove, so unknown handles cost no locking.
    if (fs::exists(RecordFile(handle), ec)) RemoveIfDead(handle);
    return std::nullopt;
}

std::vector<WindowRecord> WindowDirectory::List() const {
    // Handles are collected before any Lookup, because Lookup may delete files from the folder
    // being walked.
    std::vector<WindowHandle> handles;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        std::string name = entry.path().filename().string();
        // Eight digits and the seven characters of ".window" make 15; this also skips ".lock" and
        // "foreground".
        if (name.size() != 15 || name.substr(8) != ".window") continue;
        if (auto h = ParseHex32(std::string_view(name).substr(0, 8))) handles.push_back(*h);
    }
    std::sort(handles.begin(), handles.end());
    std::vector<WindowRecord> live;
    for (WindowHandle h : handles)
        if (auto r = Lookup(h)) live.push_back(std::move(*r));
    return live;
}

// The callback runs with the lock held, so it should be short. False also covers a failed lock or
// write.
bool WindowDirectory::Update(WindowHandle handle, const std::function<void(WindowRecord&)>& change) {
    auto lock = FileLock::Acquire(folder_ / ".lock", FileLock::Mode::Exclusive);
    if (!lock) return false;
    auto record = Load(handle);
    if (!record || !Alive(*record)) return false;
    change(*record);
    // Put back in case the callback changed it: Load refuses a record whose handle differs from
    // its file name.
    record->handle = handle;
    return ReplaceFile(RecordFile(handle), EncodeWindowRecord(*record)).ok();
}

// The handle is stored unchecked; Foreground tests that it is live when reading.
Status WindowDirectory::SetForeground(WindowHandle handle) {
    auto lock = FileLock::Acquire(folder_ / ".lock", FileLock::Mode::Exclusive);
    if (!lock) return lock.status();
    return ReplaceFile(folder_ / "foreground", Hex8(handle) + "\n");
}

WindowHandle WindowDirectory::Foreground() const {
    auto bytes = ReadWholeFile(folder_ / "foreground");
    // Eight digits and a newline.
    if (!bytes || !bytes->has_value() || (*bytes)->size() != 9) return 0;
    auto handle = ParseHex32(std::string_view(**bytes).substr(0, 8));
    if (!handle || !Lookup(*handle)) return 0;
    return *handle;
}

}  // namespace velmora::platform
