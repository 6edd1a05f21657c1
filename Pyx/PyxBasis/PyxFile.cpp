/*
 * Gives buffered reading, seeking and writing over an OS file, and unpacks files made of a header
 * and a run of packed or stored blocks. Open settles the mode and detects the block format; Read,
 * Seek and Write then share one buffer described by bufStart_, cursor_ and valid_. Changed bytes
 * in it go out through WriteBuffer before a read, seek, flush or close goes on. A file opened
 * write-compressed collects plain data in an anonymous file, which Close packs into an atomic
 * replacement of the target. Data operations raise FileEx on I/O errors, while Open and Close
 * return result codes.
 */
#include "Pyx/PyxBasis/PyxFile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxBytePair.h"
#include "Pyx/PyxBasis/PyxException.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxZipBlock.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

const File::ResultText File::results[] = {
    {u"RES_UNKNOWN", u"Unknown file error"},
    {u"RES_FILENOTFOUND", u"File not found"},
    {u"RES_ALREADYOPEN", u"File is already open"},
    {u"RES_MODENOTSUPPORTED", u"Open mode not supported"},
    {u"RES_CANTWRITECOMPRESSED", u"Can't write to a compressed file"},
    {u"RES_NOTCOMPRESSED", u"Can't open non-compressed as read compressed file"},
    {u"RES_SUBSTNOTFOUND", u"Subst not found"},
    {u"RES_FILEALREADYEXISTS", u"File already exists"},
    {u"RES_READONLY", u"File is read-only"},
    {nullptr, nullptr},
};

namespace {

// Counts handles between a successful Open and its Close; an Open that is refused before it sets
// handle_ does not touch it.
std::atomic<int> openFiles{0};

// Lookup goes by node address, which works because equal names share one interned node. The name
// is kept beside the folder because ResolvePath hands it back as the source.
struct Mounts {
    CheckedMutex lock;
    std::map<const void*, std::pair<PString, std::u16string>> folders VELMORA_GUARDED_BY(lock);  // by interned node
};
Mounts& GetMounts() {
    // Allocated once and not deleted, so paths can still be resolved while static objects are
    // being destroyed.
    static Mounts* m = new Mounts();
    return *m;
}

LogClient* FileLog() {
    static LogClient* log = Log::GetClient(u"File");
    return log;
}

void Logf(int level, const char16_t* fmt, ...) {
    LogClient* log = FileLog();
    // Checked before the arguments are formatted, so the tracing done for each block costs little
    // when its level is off.
    if (!log->IsEnabled(level)) return;
    va_list args;
    va_start(args, fmt);
    log->VOutputString(level, fmt, args);
    va_end(args);
}

// A block starts with a 16-bit header, low byte first: the low 15 bits give the payload length and
// this bit marks data stored unpacked. Header 0x8005 announces five plain bytes, 0x0005 five
// packed ones. Fifteen bits reach 32767, just enough for a full block.
constexpr uint16_t kStoredBit = 0x8000;
const uint8_t kMagicBytePair[4] = {'C', 'F', 'I', 'L'};
const uint8_t kMagicZip[4] = {'Z', 'F', 'I', 'L'};

// Built byte by byte, so the result depends on neither the host's byte order nor alignment: the
// bytes 10 27 00 00 give 10000.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The OS path of an engine path: a mounted source's name before a colon diverts the rest of
// the path into that source's folder; anything else is the whole path.
std::string ResolvePath(const std::u16string& path, std::u16string* source) {
    std::size_t colon = path.find(u':');
    // A single letter before the colon is not looked up, so a drive path such as C:/x stays whole.
    if (colon != std::u16string::npos && colon >= 2) {
        PString name(path.data(), static_cast<uint32_t>(colon));
        Mounts& m = GetMounts();
        Pyx::MutexLock lock(m.lock);
        auto it = m.folders.find(name.GetNode());
        if (it != m.folders.end()) {
            *source = it->second.first.View();
            std::u16string folder = it->second.second;
            // With the name pak mounted on data, pak:a/b.txt becomes data/a/b.txt. An empty folder
            // gets no slash, which would turn the relative rest into an absolute path.
            if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder.push_back(u'/');
            return OsPath(folder + path.substr(colon + 1));
        }
    }
    return OsPath(path);
}

}  // namespace

File::File() : buffer_(new uint8_t[kBufferSize]) {}

// The result of this Close is lost, so code that must know whether its data arrived has to call
// Close itself.
File::~File() {
    if (IsOpen()) Close();
}

int File::GetOpenCount() { return openFiles.load(); }

void File::ResetState() {
    cursor_ = 0;
    valid_ = 0;
    dirty_ = false;
    // -1 means not known yet; Size() then works the length out and keeps it.
    size_ = -1;
    dataOffset_ = 0;
    bufStart_ = 0;
    physical_ = 0;
}

int File::Open(const char16_t* path, uint32_t mode) {
    std::u16string p = path ? path : u"";
    std::u16string source;
    std::string os = ResolvePath(p, &source);
    if (source.empty()) Logf(LogClient::LevelDiag, u"Open %s (from ./)", p.c_str());
    else Logf(LogClient::LevelDiag, u"Open %s (from %s)", p.c_str(), source.c_str());
    // Tested before a member changes, so a second Open on a busy handle leaves the open file's
    // mode, path and buffer as they were.
    if (IsOpen()) {
        Logf(LogClient::LevelWarning, u"- this handle is already open!");
        return RES_ALREADYOPEN;
    }
    mode_ = mode;
    ResetState();
    encoding_ = kEncodingUtf16;
    path_ = p;
    osPath_ = os;
    if (mode & kText) {
        Logf(LogClient::LevelWarning, u"- text mode is not supported!");
        return RES_MODENOTSUPPORTED;
    }
    uint32_t creation = mode & kOpenMask;
    // A new file starts empty, so its length is known without asking the file system.
    if (creation == kCreate || creation == kCreateNew) size_ = 0;

    int flags = (mode & kWriteMask) ? O_RDWR : O_RDONLY;
    // kCreate empties an existing file, kAppend creates a missing one but keeps content, and
    // kCreateNew fails if the file exists. With none of these the file must already be there.
    if (creation == kCreate) flags |= O_CREAT | O_TRUNC;
    else if (creation == kAppend) flags |= O_CREAT;
    else if (creation == kCreateNew) flags |= O_CREAT | O_EXCL;
    int fd;
    if ((mode & kWriteMask) == kWriteCompressed) {
        int refuse = OpenForPacking(creation, &fd);
        if (refuse) return refuse;
    } else {
        fd = OpenRegularFile(osPath_, flags, 0666);
        if (fd < 0) {
            if (errno == EINVAL) {
                Logf(LogClient::LevelWarning, u"Unable to open file %s: not a regular file", p.c_str());
                return RES_UNKNOWN;
            }
            Logf(LogClient::LevelWarning, u"Unable to open file %s", p.c_str());
            return creation == kCreateNew ? RES_FILEALREADYEXISTS : RES_FILENOTFOUND;
        }
    }
    Logf(LogClient::LevelProgress, u"- handle = %d", fd);

    uint32_t reading = mode & kReadMask;
    if (creation == kCreate || creation == kCreateNew) {
        // A new file has no header to inspect, so detection settles on plain reading.
        if (reading == kReadDetect) mode_ = (mode_ & ~kReadMask) | kReadPlain;
    } else if (reading == kReadDetect || reading == kReadCompressed) {
        int64_t got = FileSystem::Get().ReadAt(fd, buffer_.get(), kHeaderSize, 0);
        int refuse = 0;
        if (got < 0) {
            Logf(LogClient::LevelWarning, u"- read detect failed!");
            refuse = RES_UNKNOWN;
        } else {
            bool byteSig = got == static_cast<int64_t>(kHeaderSize) && std::memcmp(buffer_.get(), kMagicBytePair, 4) == 0;
            bool zipSig = got == static_cast<int64_t>(kHeaderSize) && std::memcmp(buffer_.get(), kMagicZip, 4) == 0;
            if (byteSig || zipSig) {
                blockType_ = zipSig ? kBlockZip : kBlockBytePair;
                dataOffset_ = static_cast<int64_t>(kHeaderSize);
                physical_ = dataOffset_;
                mode_ = (mode_ & ~kReadMask) | kReadCompressed;
                // The header's length is taken when the field at offset 4 is above 256. Otherwise
                // size_ stays -1 and the first Size() call walks the blocks in BlockFileSize.
                if (Get32(buffer_.get() + 4) > 256) size_ = Get32(buffer_.get() + 8);
                // Every block holds at most 32767 bytes and takes at least 3 bytes of the file.
                int64_t physical = FileSystem::Get().Length(fd);
                // A file with 30 bytes after its header has room for 10 blocks, so claims up to
                // 327670 bytes pass. If the length can't be read, the limit is 0 and a nonzero
                // claim is refused.
                int64_t most = physical < 0 ? 0 : (physical - static_cast<int64_t>(kHeaderSize)) / 3 * int64_t(kBufferSize);
                if (size_ > most) {
                    Logf(LogClient::LevelWarning, u"- the header claims %I64d bytes, more than the file can hold!",
                         static_cast<long long>(size_));
                    refuse = RES_UNKNOWN;
                }
                if (mode & kWriteMask) {
                    Logf(LogClient::LevelWarning, u"- can't write to a compressed file!");
                    refuse = RES_CANTWRITECOMPRESSED;
                }
            } else if (got == static_cast<int64_t>(kHeaderSize) && reading == kReadCompressed) {
                Logf(LogClient::LevelWarning, u"- read compress? file is not compressed!");
                refuse = RES_NOTCOMPRESSED;
            } else {  // a plain file: the bytes read are its first data
                // They stay in the buffer as the data at offset 0, so the first Read takes them
                // from memory. A file shorter than the header also ends up here, even if
                // compressed reading was asked for.
                valid_ = static_cast<std::size_t>(got);
                physical_ = got;
                mode_ = (mode_ & ~kReadMask) | kReadPlain;
            }
        }
        if (refuse) {
            // handle_ is not set yet, so neither Close nor the destructor would release this
            // descriptor.
            FileSystem::Get().Close(fd);
            replacement_.reset();
            ResetState();
            return refuse;
        }
    }
    handle_ = fd;
    ++openFiles;
    if (creation == kAppend) {
        try {
            if (IsBlockFile()) Seek(0, 2);
            else {
                // Drops the header bytes that detection may have left in the buffer and starts an
                // empty buffer at the end of the data.
                bufStart_ = Size();
                cursor_ = valid_ = 0;
                physical_ = bufStart_;
            }
        } catch (const Exception&) {
            // The handle is already stored and counted here, so the failure goes through Close,
            // which undoes both.
            Close();
            return RES_UNKNOWN;
        }
    }
    return RES_OK;
}

// Write-compressed: the plain data goes to a file without name in the target's folder, and
// Close packs it into the temporary file of an atomic replacement, so the target is the old
// file or the new one whatever happens. Modes that keep the content start from a copy.
int File::OpenForPacking(uint32_t creation, int* fd) {
    FileSystem& fs = FileSystem::Get();
    const char16_t* path = path_.c_str();
    if (creation == kCreateNew && fs.Exists(osPath_)) {
        Logf(LogClient::LevelWarning, u"Unable to open file %s", path);
        return RES_FILEALREADYEXISTS;
    }
    int existing = -1;
    if (creation == 0 || creation == kAppend) {
        existing = OpenRegularFile(osPath_, O_RDONLY, 0);
        // A missing file is acceptable for kAppend, which then starts empty. Opening without a
        // creation mode needs the file to exist.
        if (existing < 0 && (errno != ENOENT || creation == 0)) {
            Logf(LogClient::LevelWarning, u"Unable to open file %s", path);
            return errno == EINVAL ? RES_UNKNOWN : RES_FILENOTFOUND;
        }
    }
    replacement_ = std::make_unique<AtomicFile>(osPath_);
    std::size_t slash = osPath_.find_last_of('/');
    // The folder is taken from the target's path: a.bin gives the current folder, /a.bin gives the
    // root and d/a.bin gives d.
    int data = replacement_->IsOpen()
                   ? OpenAnonymousFile(slash == std::string::npos ? "." : slash == 0 ? "/" : osPath_.substr(0, slash))
                   : -1;
    bool ok = data >= 0;
    // Copies the existing content piece by piece at explicit offsets. A read of 0 is the normal
    // end, while a failed read or a short write clears ok and abandons the opening.
    for (int64_t at = 0; ok && existing >= 0;) {
        int64_t n = fs.ReadAt(existing, buffer_.get(), kBufferSize, at);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = fs.WriteAt(data, buffer_.get(), static_cast<std::size_t>(n), at) == n;
        at += n;
    }
    if (existing >= 0) fs.Close(existing);
    if (!ok) {
        Logf(LogClient::LevelWarning, u"Unable to open file %s: %hs", path,
             replacement_->IsOpen() ? "no room for its data" : replacement_->Error().c_str());
        if (data >= 0) fs.Close(data);
        replacement_.reset();
        return RES_UNKNOWN;
    }
    *fd = data;
    return RES_OK;
}

int File::Close() {
    // Closing a handle that is not open is logged as an error but still returns RES_OK.
    if (!IsOpen()) {
        FileLog()->OutputString(LogClient::LevelError, u"Closing unopen file %s", path_.c_str());
        return RES_OK;
    }
    Logf(LogClient::LevelDiag, u"Close %s", path_.c_str());
    Logf(LogClient::LevelProgress, u"- handle = %d", handle_);
    int result = RES_OK;
    // A failing write must not leave Close early, or the descriptor would stay open and the count
    // wrong. The exception is turned into a result code instead.
    try {
        WriteBuffer();
    } catch (const Exception& e) {
        FileLog()->OutputString(LogClient::LevelError, u"%s: %s", path_.c_str(), e.GetMessage());
        result = RES_UNKNOWN;
    }
    // Packing reads the data back through handle_, so it comes before that handle is closed. It is
    // skipped when the last buffer could not be written, so incomplete data does not replace the
    // target.
    if ((mode_ & kWriteMask) == kWriteCompressed && result == RES_OK && !PackOnClose()) result = RES_UNKNOWN;
    if (FileSystem::Get().Close(handle_) != 0 && (mode_ & kWriteMask)) result = RES_UNKNOWN;
    replacement_.reset();  // a replacement not committed leaves the target as it was
    --openFiles;
    handle_ = -1;
    ResetState();
    return result;
}

// ---------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------

int64_t File::ReadAt(void* destination, std::size_t count, int64_t offset) {
    return FileSystem::Get().ReadAt(handle_, destination, count, offset);
}

std::size_t File::Read(void* destination, std::size_t count) {
    if (!IsOpen()) PYX_THROW_FILEEX(u"Read() File is not open");
    if (!(mode_ & kReadMask)) PYX_THROW_FILEEX(u"Read() File not open for reading");
    if (count == 0) return 0;
    // Pending changes go out first. WriteBuffer also empties the buffer, so the bytes below come
    // from the file again.
    if (dirty_) WriteBuffer();
    auto* out = static_cast<uint8_t*>(destination);
    std::size_t done = 0;
    while (done < count) {
        if (cursor_ < valid_) {
            std::size_t k = std::min(valid_ - cursor_, count - done);
            std::memcpy(out + done, buffer_.get() + cursor_, k);
            cursor_ += k;
            done += k;
            continue;
        }
        int64_t position = GetPosition();
        if (position >= Size()) break;
        // ReadNext reads at bufStart_, so the start moves to the current position once the buffer
        // is used up. In a block file that position is a block boundary, and physical_ is the
        // offset of the next block's header.
        bufStart_ = position;
        cursor_ = valid_ = 0;
        // ReadNext yields at most kBufferSize bytes, so the caller's memory has room. From an
        // empty buffer, 70000 bytes of a plain file arrive as two direct pieces of 32767, and the
        // last 4466 go through the buffer.
        if (count - done >= kBufferSize) {  // a whole piece goes straight to the caller
            std::size_t got = ReadNext(out + done);
            // Nothing was buffered, so the start itself moves past the bytes delivered to keep the
            // position right.
            bufStart_ += static_cast<int64_t>(got);
            done += got;
            if (got == 0) break;
            continue;
        }
        valid_ = ReadNext(buffer_.get());
        if (valid_ == 0) break;
    }
    return done;
}

// Unpacks one payload in the format that Open detected and returns the number of plain bytes.
// Damaged data ends in a FileEx, so callers see no error value.
std::size_t File::UnpackBlock(const uint8_t* payload, std::size_t length, uint8_t* target) {
    if (blockType_ == kBlockZip) {
        int64_t n = ZipBlock::Unpack(payload, length, target, kBufferSize);
        if (n < 0) PYX_THROW_FILEEX(u"ReadNext() Compressed block is not a valid ZIP archive");
        return static_cast<std::size_t>(n);
    }
    BPE::UnpackResult r = BPE::Unpack(target, kBufferSize, payload, length);
    if (!r.ok()) {
        std::u16string why = Utf8ToUtf16(BPE::StatusText(r.status));
        PYX_THROW_FILEEX(u"ReadNext() Corrupt compressed block (%s)", why.c_str());
    }
    return r.length;
}

// Reads the block whose header is at `physical` and which starts at logical `logical` into
// `target`; `next` receives the offset of the following block. Checks that the block holds
// exactly the data the file's length leaves for it.
std::size_t File::ReadBlockAt(int64_t physical, uint8_t* target, int64_t logical, int64_t* next) {
    uint8_t head[2];
    if (ReadAt(head, 2, physical) != 2) PYX_THROW_FILEEX(u"ReadNext() Failed to read block size");
    uint16_t h = static_cast<uint16_t>(head[0] | (head[1] << 8));
    std::size_t length = h & ~kStoredBit;
    // For a file of 40000 bytes the first block must give 32767 bytes and the second 7233.
    std::size_t expected = static_cast<std::size_t>(std::min<int64_t>(kBufferSize, Size() - logical));
    std::size_t got;
    // A stored length has 15 bits, so it fits the target even before it is compared with the
    // expected one.
    if (h & kStoredBit) {
        Logf(LogClient::LevelProgress, u"- (%d) uncompressed block: %I64d(%I64d,%I64d): %u bytes", handle_, logical,
             dataOffset_, physical, static_cast<unsigned>(length));
        if (ReadAt(target, length, physical + 2) != static_cast<int64_t>(length))
            PYX_THROW_FILEEX(u"ReadNext() Failed to read uncompressed block");
        got = length;
    } else {
        Logf(LogClient::LevelProgress, u"- (%d) compressed block: %I64d(%I64d,%I64d): %u bytes", handle_, logical,
             dataOffset_, physical, static_cast<unsigned>(length));
        packed_.resize(length);
        if (ReadAt(packed_.data(), length, physical + 2) != static_cast<int64_t>(length))
            PYX_THROW_FILEEX(u"ReadNext() Failed to read compressed block");
        got = UnpackBlock(packed_.data(), length, target);
    }
    // Checked before the next offset is stored, so a block of the wrong size leaves the caller's
    // offset where it was.
    if (got != expected) PYX_THROW_FILEEX(u"ReadNext() Block holds %u bytes where %u are due", unsigned(got), unsigned(expected));
    *next = physical + 2 + static_cast<int64_t>(length);
    return got;
}

// Fills the target from bufStart_ onwards and moves physical_ past what was read. It leaves
// bufStart_, cursor_ and valid_ to the caller, and returns 0 at the end of the data.
std::size_t File::ReadNext(uint8_t* target) {
    int64_t position = bufStart_;
    if (position >= Size()) return 0;
    if (IsBlockFile()) return ReadBlockAt(physical_, target, position, &physical_);
    std::size_t want = static_cast<std::size_t>(std::min<int64_t>(kBufferSize, size_ - position));
    int64_t got = ReadAt(target, want, dataOffset_ + position);
    if (got < 0) PYX_THROW_FILEEX(u"ReadNext() Failed to read block");
    physical_ = dataOffset_ + position + got;
    return static_cast<std::size_t>(got);
}

void File::LoadBlock(int64_t physical, int64_t logical, std::size_t cursor) {
    int64_t next = physical;
    // ReadBlockAt may overwrite the buffer and then throw. With valid_ at 0 first, Read can't hand
    // out those half-loaded bytes; the other members change only after success.
    valid_ = 0;
    valid_ = ReadBlockAt(physical, buffer_.get(), logical, &next);
    bufStart_ = logical;
    cursor_ = cursor;
    physical_ = next;
}

int64_t File::BlockFileSize() {
    // A header without length: walk the blocks; packed blocks hold 32767 bytes except the
    // last, whose length only unpacking tells.
    int64_t end = FileSystem::Get().Length(handle_);
    if (end < 0) PYX_THROW_FILEEX(u"Size() failed to get file length");
    int64_t physical = dataOffset_, total = 0;
    // The last block is unpacked into memory of its own, so measuring the file leaves the data in
    // buffer_ intact.
    std::vector<uint8_t> data(kBufferSize);
    while (physical < end) {
        uint8_t head[2];
        if (ReadAt(head, 2, physical) != 2) PYX_THROW_FILEEX(u"ReadNext() Failed to read block size");
        uint16_t h = static_cast<uint16_t>(head[0] | (head[1] << 8));
        std::size_t length = h & ~kStoredBit;
        int64_t next = physical + 2 + static_cast<int64_t>(length);
        // Two packed blocks followed by a stored one of 100 bytes give 2 * 32767 + 100 = 65634,
        // found from the block headers without unpacking anything.
        if (h & kStoredBit) {
            total += static_cast<int64_t>(length);
        } else if (next < end) {
            total += static_cast<int64_t>(kBufferSize);
        } else {
            packed_.resize(length);
            if (ReadAt(packed_.data(), length, physical + 2) != static_cast<int64_t>(length))
                PYX_THROW_FILEEX(u"ReadNext() Failed to read compressed block");
            total += static_cast<int64_t>(UnpackBlock(packed_.data(), length, data.data()));
        }
        physical = next;
    }
    return total;
}

int64_t File::Size() {
    // The length is worked out once and then kept. Write raises it as data is added, but growth
    // caused by another handle is not noticed.
    if (size_ >= 0) return size_;
    if (!IsOpen()) PYX_THROW_FILEEX(u"Size() failed to get file length");
    if (IsBlockFile()) {
        size_ = BlockFileSize();
    } else {
        int64_t length = FileSystem::Get().Length(handle_);
        if (length < 0) PYX_THROW_FILEEX(u"Size() failed to get file length");
        size_ = length;
    }
    return size_;
}

// Moves to an offset from the start (origin 0) or back from the end (origin 2), so Seek(10, 2) in
// a file of 100 bytes goes to 90. Other origins and targets before the start return -1.
int64_t File::Seek(int64_t offset, int origin) {
    if ((mode_ & kWriteMask) == kWriteCompressed) PYX_THROW_FILEEX(u"Seek() Can't seek writing compressed file");
    WriteBuffer();
    int64_t target;
    if (origin == 2) target = Size() - offset;
    else if (origin == 0) target = offset;
    else return -1;
    if (target < 0) return -1;
    // A plain file needs no loading: the buffer is emptied and the next Read fills it. A target
    // past the end is accepted here, while a block file refuses it.
    if (!IsBlockFile()) {
        bufStart_ = target;
        cursor_ = valid_ = 0;
        physical_ = dataOffset_ + target;
        return target;
    }
    int64_t size = Size();
    if (target > size) return -1;
    // The end of the buffer counts as inside. Read then finds nothing left in the buffer and goes
    // on with the block at physical_.
    if (target >= bufStart_ && target - bufStart_ <= static_cast<int64_t>(valid_)) {
        cursor_ = static_cast<std::size_t>(target - bufStart_);
        return target;
    }
    int64_t physical, logical;
    // Blocks differ in stored size and there is no index of them, so going back means walking from
    // the first block. Going forward continues with the block after the buffer.
    if (target < bufStart_) {
        physical = dataOffset_;
        logical = 0;
    } else {
        physical = physical_;
        logical = bufStart_ + static_cast<int64_t>(valid_);
    }
    for (;;) {
        if (logical >= size) {  // the very end: nothing left to load
            bufStart_ = size;
            cursor_ = valid_ = 0;
            physical_ = physical;
            return target;
        }
        uint8_t head[2];
        if (ReadAt(head, 2, physical) != 2) PYX_THROW_FILEEX(u"ReadNext() Failed to read compressed block");
        uint16_t h = static_cast<uint16_t>(head[0] | (head[1] << 8));
        std::size_t length = h & ~kStoredBit;
        // In a file of 40000 bytes, a seek from the start to 35000 skips the first full block of
        // 32767 bytes. The second holds 7233, so it is loaded with the cursor at 2233.
        int64_t holds = (h & kStoredBit) ? static_cast<int64_t>(length) : std::min<int64_t>(kBufferSize, size - logical);
        if (target < logical + holds) {
            LoadBlock(physical, logical, static_cast<std::size_t>(target - logical));
            return target;
        }
        physical += 2 + static_cast<int64_t>(length);
        logical += holds;
    }
}

// At most `count` bytes from the position, in pieces: memory follows the data that is
// really there, not a length that a header claims.
std::string File::ReadUpTo(int64_t count) {
    std::string bytes;
    while (count > 0) {
        std::size_t piece = static_cast<std::size_t>(std::min<int64_t>(count, 1 << 20));
        std::size_t at = bytes.size();
        // If a caller asks for 4 GB of a 10-byte file, one piece of 1 MiB is set aside, trimmed to
        // 10 bytes, and the short read ends the loop.
        bytes.resize(at + piece);
        std::size_t got = Read(bytes.data() + at, piece);
        bytes.resize(at + got);
        if (got < piece) break;
        count -= static_cast<int64_t>(got);
    }
    return bytes;
}

// Expects the position at the start of the file, where a byte order mark may stand. The bytes FF
// FE select UTF-16 with the low byte first; otherwise the data is read as UTF-8. Returns false if
// no text results.
bool File::ReadText(TextBuffer& out, int64_t byteCount) {
    out.text.clear();
    out.cursor = 0;
    out.name = u"";
    if (byteCount <= 0) return false;
    std::string bytes(static_cast<std::size_t>(std::min<int64_t>(byteCount, 2)), '\0');
    std::size_t got = Read(bytes.data(), bytes.size());
    if (got == 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
        if (byteCount <= 2) return false;
        std::string raw = ReadUpTo(byteCount - 2);
        std::size_t have = raw.size();
        // Rounded up so that an odd last byte has room: 5 bytes need 3 units, the last of which is
        // replaced below.
        out.text.resize(have / 2 + have % 2);
        std::memcpy(out.text.data(), raw.data(), have);
        if constexpr (std::endian::native == std::endian::big) {
            for (char16_t& c : out.text) c = static_cast<char16_t>((c >> 8) | (c << 8));
        }
        if (have % 2) out.text.back() = 0xFFFD;  // a stray last byte is not dropped silently
    } else {
        // Without the mark, the two bytes already read belong to the text, so reading starts over.
        Seek(0, 0);
        out.text = Utf8ToUtf16(ReadUpTo(byteCount));
    }
    if (out.text.empty()) return false;
    out.name = path_.c_str();
    return true;
}

// Stores at most n - 2 characters, the line feed included if it fits, but consumes the line to its
// end so the next call starts on the next line. With n = 6, the line abcdefg yields abcd. An empty
// line gives 1 when n is at least 3, which tells it from the 0 at the end of the file.
std::size_t File::ReadLine(char* buffer, std::size_t n) {
    if (!buffer || n == 0) return 0;
    std::size_t stored = 0;
    bool keep = n >= 2;
    for (;;) {
        char c;
        if (Read(&c, 1) != 1) break;
        if (keep && stored < n - 2) buffer[stored++] = c;
        if (c == '\n') break;
    }
    buffer[stored] = '\0';
    return stored;
}

// Reads the line as UTF-8 and converts it, so n limits the bytes before it limits the characters.
// With n = 6 at most four bytes are kept, which make two characters if each takes two bytes.
std::size_t File::ReadLine(char16_t* buffer, std::size_t n) {
    if (!buffer || n == 0) return 0;
    std::string line(n, '\0');
    std::size_t got = ReadLine(line.data(), n);
    std::u16string wide = Utf8ToUtf16(std::string_view(line.data(), got));
    std::size_t room = n >= 2 ? n - 2 : 0;
    std::size_t count = std::min(wide.size(), room);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    buffer[count] = 0;
    return count;
}

// ---------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------

void File::DropBuffer() {
    // The position depends on cursor_, so it has to be taken before cursor_ is cleared.
    bufStart_ = GetPosition();
    cursor_ = valid_ = 0;
    physical_ = dataOffset_ + bufStart_;
}

// Writes the whole valid part of the buffer back at its start offset, then leaves an empty buffer
// at the same position.
void File::WriteBuffer() {
    if (!dirty_) return;
    int64_t at = dataOffset_ + bufStart_;
    if (FileSystem::Get().WriteAt(handle_, buffer_.get(), valid_, at) != static_cast<int64_t>(valid_)) {
        DropBuffer();
        // Cleared before the throw, so a later Close or Seek does not try the same failed write
        // again.
        dirty_ = false;
        PYX_THROW_FILEEX(u"WriteBuffer(void) Writing failed");
    }
    dirty_ = false;
    DropBuffer();
}

std::size_t File::Write(const void* source, std::size_t itemSize, std::size_t itemCount) {
    if (!IsOpen()) PYX_THROW_FILEEX(u"Write() File not open");
    if (!(mode_ & kWriteMask)) PYX_THROW_FILEEX(u"Write() File not open for writing");
    std::size_t count = itemSize * itemCount;
    if (count == 0) return 0;
    // Called for its effect on size_, which must be known before the std::max calls below. If it
    // were still -1, overwriting the first 10 bytes of a 100-byte file would set the length to 10.
    Size();
    const auto* in = static_cast<const uint8_t*>(source);
    std::size_t done = 0;
    while (done < count) {
        std::size_t rest = count - done;
        // Large data, or a buffer filled to the top by an earlier read, bypasses the buffer. Both
        // branches below leave bufStart_ at the current position, so the direct write lands right
        // after the bytes before it.
        if (rest > kBufferSize - 1 || valid_ > kBufferSize - 1) {
            if (dirty_) WriteBuffer();
            else DropBuffer();
            int64_t at = dataOffset_ + bufStart_;
            if (FileSystem::Get().WriteAt(handle_, in + done, rest, at) != static_cast<int64_t>(rest))
                PYX_THROW_FILEEX(u"WriteBuffer() Write failed");
            bufStart_ += static_cast<int64_t>(rest);
            physical_ = dataOffset_ + bufStart_;
            done = count;
            size_ = std::max(size_, bufStart_);
            break;
        }
        // With the cursor at 30000, writing 5000 bytes copies 2767, sends the full buffer out and
        // keeps the remaining 2233 in the empty one.
        std::size_t k = std::min(rest, kBufferSize - cursor_);
        std::memcpy(buffer_.get() + cursor_, in + done, k);
        cursor_ += k;
        valid_ = std::max(valid_, cursor_);
        dirty_ = true;
        done += k;
        size_ = std::max(size_, GetPosition());
        if (cursor_ == kBufferSize) WriteBuffer();
    }
    // A short write throws above, so reaching this line means that the whole count was taken.
    return done / itemSize;
}

// Writes the text as given and adds no line end. In UTF-16 each unit goes out low byte first on
// every host, so the letter A becomes 41 00.
void File::WriteLine(const char16_t* text) {
    std::size_t n = WLen(text);
    if (n == 0) return;
    if (encoding_ == kEncodingUtf16) {
        std::string bytes(2 * n, '\0');
        for (std::size_t i = 0; i < n; ++i) {
            bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
        Write(bytes.data(), 1, bytes.size());
    } else {
        std::string utf8 = Utf16ToUtf8(std::u16string_view(text, n));
        Write(utf8.data(), 1, utf8.size());
    }
}

// Returns false for a closed file or a failed sync, but a failed write of the buffer throws. For a
// write-compressed file this syncs the plain data; the target changes at Close.
bool File::Flush() {
    if (!IsOpen()) return false;
    WriteBuffer();
    return FileSystem::Get().Sync(handle_) == 0;
}

// Packs the plain data just written into a block file: the header and the blocks go into
// the replacement's temporary file, which then replaces the target. On any failure the
// temporary file goes and the target stays as it was.
bool File::PackOnClose() {
    FileSystem& fs = FileSystem::Get();
    int64_t rawLength = size_ < 0 ? 0 : size_;
    auto fail = [&](const char16_t* what) {
        FileLog()->OutputString(LogClient::LevelError, u"Close %s: %s", path_.c_str(), what);
        if (replacement_) replacement_->Discard();
        return false;
    };
    if (!replacement_ || !replacement_->IsOpen()) return fail(u"no temporary file");
    // The header keeps the length in 32 bits, so longer data could not be described.
    if (rawLength > 0xFFFFFFFFll) return fail(u"too long for a block file");
    int tmp = replacement_->Handle();

    uint8_t header[kHeaderSize];
    std::memcpy(header, blockType_ == kBlockZip ? kMagicZip : kMagicBytePair, 4);
    Put32(header + 4, kVersion);
    Put32(header + 8, static_cast<uint32_t>(rawLength));
    int64_t out = 0;
    if (fs.WriteAt(tmp, header, kHeaderSize, out) != static_cast<int64_t>(kHeaderSize))
        return fail(u"cannot write the temporary file");
    out += static_cast<int64_t>(kHeaderSize);

    std::vector<uint8_t> piece(kBufferSize), packed(kBufferSize), archive;
    for (int64_t in = 0; in < rawLength;) {
        std::size_t n = static_cast<std::size_t>(std::min<int64_t>(kBufferSize, rawLength - in));
        if (fs.ReadAt(handle_, piece.data(), n, in) != static_cast<int64_t>(n)) return fail(u"cannot read back the data");
        in += static_cast<int64_t>(n);
        const uint8_t* payload = piece.data();
        std::size_t payloadLength = n;
        if (blockType_ == kBlockZip) {
            // Packed data is used only if it is smaller than the piece; otherwise the payload
            // pointer stays on the piece, and that is how the header below knows the block is
            // stored.
            if (ZipBlock::Pack(piece.data(), n, archive) && archive.size() < n) {
                payload = archive.data();
                payloadLength = archive.size();
            }
        } else {
            std::size_t p = BPE::Pack(packed.data(), piece.data(), n);
            if (p < n) {
                payload = packed.data();
                payloadLength = p;
            }
        }
        // A last piece of 100 bytes that does not shrink gets the header 0x8064, written as the
        // bytes 64 80.
        uint16_t h = static_cast<uint16_t>(payloadLength | (payload == piece.data() ? kStoredBit : 0));
        uint8_t head[2] = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
        if (fs.WriteAt(tmp, head, 2, out) != 2 ||
            fs.WriteAt(tmp, payload, payloadLength, out + 2) != static_cast<int64_t>(payloadLength))
            return fail(u"cannot write the temporary file");
        out += 2 + static_cast<int64_t>(payloadLength);
    }
    // OpenForPacking checked for an existing target when the file was opened, which may be long
    // ago, so kCreateNew is passed on to the replacement step.
    if (!replacement_->Commit((mode_ & kOpenMask) == kCreateNew)) {
        // The reason is copied before fail discards the replacement it comes from.
        std::u16string why = Utf8ToUtf16(replacement_->Error());
        return fail(why.c_str());
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------

std::string File::OsPathOf(const char16_t* path) {
    std::u16string source;
    return ResolvePath(path ? path : u"", &source);
}

// Returns a result code, not a truth value: RES_OK is zero, so a found file tests as false.
int File::Exists(const char16_t* path) {
    if (!path) return RES_FILENOTFOUND;
    std::u16string source;
    return FileSystem::Get().Exists(ResolvePath(path, &source)) ? RES_OK : RES_FILENOTFOUND;
}

bool File::Unlink(const char16_t* path) {
    if (!path) return false;
    std::u16string source;
    return FileSystem::Get().Unlink(ResolvePath(path, &source)) == 0;
}

// Mounting a name again replaces its folder, and a null name is ignored. A name of one character
// can be mounted, but ResolvePath does not look it up.
void File::Mount(const PString& name, const std::u16string& folder) {
    if (name.IsNull()) return;
    Mounts& m = GetMounts();
    Pyx::MutexLock lock(m.lock);
    m.folders[name.GetNode()] = {name, folder};
}

bool File::IsMounted(const PString& name) {
    Mounts& m = GetMounts();
    Pyx::MutexLock lock(m.lock);
    return m.folders.count(name.GetNode()) != 0;
}

// Affects paths resolved from now on; a file already open keeps the OS path it was opened with.
void File::Unmount(const PString& name) {
    Mounts& m = GetMounts();
    Pyx::MutexLock lock(m.lock);
    m.folders.erase(name.GetNode());
}

}  // namespace Pyx
