// Pyx::File: the engine's buffered binary file, with compressed block files.
//
// All transfers go through a 32767-byte buffer; reads and writes of 32767 bytes or more
// bypass it. Besides plain files it reads block files: a 12-byte header (magic "CFIL" for
// byte-pair packed blocks or "ZFIL" for ZIP packed blocks, version 257, data length), then
// blocks of at most 32767 data bytes, each a 2-byte little-endian header (bit 15: stored raw,
// bits 0-14: payload length) and its payload. A reader opened with kReadDetect reads block
// files and plain files alike. A file opened with kWriteCompressed is written plain into a
// file without name (the target is not touched) and packed into a block file by Close,
// through an atomic replacement (PyxAtomicFile.h), so the target holds the old file until the
// whole packing succeeded and the new one after.
//
// Only regular files are opened, and never with a wait (a FIFO or a device at the path is
// refused with RES_UNKNOWN and a log line). A block file whose header claims more data than
// its length can hold is refused the same way, before anything is read.
//
// Open mode word:  write kWritePlain 0x1 / kWriteCompressed 0x2;
//                  read kReadDetect 0x10 / kReadPlain 0x20 / kReadCompressed 0x30;
//                  open existing 0 / kCreate 0x100 (create or truncate) / kAppend 0x200
//                  (open or create, position at the end) / kCreateNew 0x300 (fail when it
//                  exists); kText 0x1000 is refused.
//
// Paths are Windows path texts, converted at the OS boundary (OsPath). A path "name:rest"
// whose name (two characters or more) is a mounted source opens "rest" inside that source's
// folder; any other path is used whole, colons included.
//
// Errors: Open returns a result code (Results); Close returns 0, or RES_UNKNOWN when data
// could not be written out or packed (logged). Read, Write, Seek, Size and ReadNext raise
// Pyx::FileEx for errors a caller cannot continue from, among them a corrupt block (a packed
// block that does not unpack to its length, a "ZFIL" payload that is not a valid ZIP). Seek
// past the end of a block file returns -1 and changes nothing.
//
// Progress and problems are logged on the channel "File". A File belongs to one thread at a
// time; the open-file count and the mount list are process-wide and locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"

namespace Pyx {

class AtomicFile;

// Text read by File::ReadText: UTF-16 characters, and the file's path.
struct TextBuffer {
    std::u16string text;
    std::size_t cursor = 0;  // next character to read
    String name;
    std::size_t SizeBytes() const { return text.size() * sizeof(char16_t); }
};

class File {
public:
    enum Results : int {
        RES_OK = 0,
        RES_UNKNOWN = 1,
        RES_FILENOTFOUND = 2,
        RES_ALREADYOPEN = 3,
        RES_MODENOTSUPPORTED = 4,
        RES_CANTWRITECOMPRESSED = 5,
        RES_NOTCOMPRESSED = 6,
        RES_SUBSTNOTFOUND = 7,
        RES_FILEALREADYEXISTS = 8,
        RES_READONLY = 9,
    };
    struct ResultText {
        const char16_t* name;
        const char16_t* message;
    };
    // One {name, message} pair per code from 1, ended by a pair of nulls.
    static const ResultText results[];

    enum Mode : uint32_t {
        kWritePlain = 0x1,
        kWriteCompressed = 0x2,
        kWriteMask = 0xF,
        kReadDetect = 0x10,
        kReadPlain = 0x20,
        kReadCompressed = 0x30,
        kReadMask = 0xF0,
        kCreate = 0x100,
        kAppend = 0x200,
        kCreateNew = 0x300,
        kOpenMask = 0xF00,
        kText = 0x1000,
    };
    enum BlockType : int { kBlockBytePair = 1, kBlockZip = 2 };
    enum Encoding : int { kEncodingUtf8 = 1, kEncodingUtf16 = 2 };

    static constexpr std::size_t kBufferSize = 32767;
    static constexpr std::size_t kHeaderSize = 12;
    static constexpr uint32_t kVersion = 257;

    class Path;
    class Find;

    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int Open(const char16_t* path, uint32_t mode);
    int Close();
    std::size_t Read(void* destination, std::size_t count);
    std::size_t Write(const void* source, std::size_t itemSize, std::size_t itemCount);
    // UTF-16LE characters (encoding 2) or UTF-8 (otherwise); no terminator, no byte-order mark.
    void WriteLine(const char16_t* text);
    // Origin 0: from the start; 2: back from the end; others: -1. Returns the new position.
    int64_t Seek(int64_t offset, int origin);
    // Logical (uncompressed) length.
    int64_t Size();
    // Reads `byteCount` bytes from position 0 as text: UTF-16LE after FF FE, else UTF-8
    // (invalid bytes become U+FFFD). False when there is no text.
    bool ReadText(TextBuffer& out, int64_t byteCount);
    // One line through its line feed, at most n - 2 bytes kept (the rest of a longer line
    // is dropped), zero-terminated. Returns the bytes (or characters) stored, 0 at the end.
    std::size_t ReadLine(char* buffer, std::size_t n);
    std::size_t ReadLine(char16_t* buffer, std::size_t n);
    // Writes the buffer out and commits the file to disk. False when that fails.
    bool Flush();

    bool IsOpen() const { return handle_ >= 0; }
    uint32_t GetMode() const { return mode_; }
    int64_t GetPosition() const { return bufStart_ + static_cast<int64_t>(cursor_); }
    int GetBlockType() const { return blockType_; }
    void SetBlockType(int type) { blockType_ = type == kBlockZip ? kBlockZip : kBlockBytePair; }
    int GetEncoding() const { return encoding_; }
    void SetEncoding(int encoding) { encoding_ = encoding; }
    const std::u16string& GetPath() const { return path_; }
    // The path on this system that the last Open used.
    const std::string& GetOsPath() const { return osPath_; }

    // The path on this system that Open would use for `path` (mounted sources included).
    static std::string OsPathOf(const char16_t* path);
    // 0 when something exists at the path, RES_FILENOTFOUND otherwise.
    static int Exists(const char16_t* path);
    // Deletes the file; true on success.
    static bool Unlink(const char16_t* path);
    // Makes "name:rest" paths open "rest" inside `folder`.
    static void Mount(const PString& name, const std::u16string& folder);
    static void Unmount(const PString& name);
    static bool IsMounted(const PString& name);
    static int GetOpenCount();

private:
    std::size_t ReadNext(uint8_t* target);
    void LoadBlock(int64_t physical, int64_t logical, std::size_t cursor);
    std::size_t ReadBlockAt(int64_t physical, uint8_t* target, int64_t logical, int64_t* next);
    std::size_t UnpackBlock(const uint8_t* payload, std::size_t length, uint8_t* target);
    int64_t ReadAt(void* destination, std::size_t count, int64_t offset);
    void WriteBuffer();
    void DropBuffer();
    int64_t BlockFileSize();
    bool PackOnClose();
    int OpenForPacking(uint32_t creation, int* fd);
    std::string ReadUpTo(int64_t count);
    void ResetState();
    bool IsBlockFile() const { return dataOffset_ > 0; }

    int handle_ = -1;
    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t cursor_ = 0;     // next byte to read or write in the buffer
    std::size_t valid_ = 0;      // meaningful bytes in the buffer
    bool dirty_ = false;         // the buffer holds bytes not yet written out
    uint32_t mode_ = 0;
    int64_t size_ = -1;          // logical length, -1 while unknown
    int64_t dataOffset_ = 0;     // 12 for a block file
    int64_t bufStart_ = 0;       // logical position of the buffer's first byte
    int64_t physical_ = 0;       // file offset of the next block or piece to read
    int encoding_ = kEncodingUtf16;
    int blockType_ = kBlockBytePair;
    std::u16string path_;
    std::string osPath_;
    std::vector<uint8_t> packed_;  // payload of a packed block
    std::unique_ptr<AtomicFile> replacement_;  // write-compressed: the target's replacement
};

}  // namespace Pyx
