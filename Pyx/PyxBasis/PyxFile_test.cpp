/*
 * Exercises the file layer against real files in a temporary folder. Content written through File
 * is read back through File and, in the layout tests, as raw bytes, so the format on disk is
 * checked apart from the reader that understands it. Damage is made by editing finished files, and
 * a failing rename by installing another FileSystem. Mounts and the installed FileSystem are
 * shared by the whole process, so the tests that change them put them back.
 */
#include "Pyx/PyxBasis/PyxFile.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <random>

#include "Pyx/PyxBasis/PyxConfig_testing.h"
#include "Pyx/PyxBasis/PyxException.h"
#include "Pyx/PyxBasis/PyxFileFind.h"
#include "Pyx/PyxBasis/PyxFilePath.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "testing/TempDir.h"

namespace Pyx {
namespace {

using testing::LogCapture;
using testing::WPath;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

std::string Compressible(std::size_t n) {
    std::string s;
    while (s.size() < n) s += "Key" + std::to_string(s.size() % 97) + " = \"value\";\r\n";
    s.resize(n);
    return s;
}

// mt19937 yields the same sequence for a seed on every platform, so a failure can be repeated.
// Such bytes do not shrink when packed, which leads to blocks stored raw.
std::string Random(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// An ASSERT in this helper ends only the helper, and the calling test goes on. The block file
// appears under its name only at Close, which does the packing.
void WriteBlockFile(const std::filesystem::path& path, const std::string& data, int type) {
    File f;
    f.SetBlockType(type);
    ASSERT_EQ(f.Open(WPath(path).c_str(), File::kWriteCompressed | File::kCreate), 0);
    // In uneven pieces, so both the buffer and the direct path are used.
    for (std::size_t at = 0; at < data.size();) {
        // For 100000 bytes the pieces are 40000, 1000, 1000, 40000, 1000, 1000 and 16000: a
        // position divisible by 3 picks the large piece, which exceeds the 32767-byte buffer.
        std::size_t n = std::min<std::size_t>(at % 3 ? 1000 : 40000, data.size() - at);
        ASSERT_EQ(f.Write(data.data() + at, 1, n), n);
        at += n;
    }
    ASSERT_EQ(f.Close(), 0);
}

// Reads Size() bytes from the current position, hence the whole content only on a freshly opened
// file; a short read shortens the result.
std::string ReadAll(File& f) {
    std::string out(static_cast<std::size_t>(f.Size()), '\0');
    out.resize(f.Read(out.data(), out.size()));
    return out;
}

struct BlockCase {
    int type;
    std::size_t size;
    bool random;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// output instead of raw bytes.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << (c.type == File::kBlockZip ? "ZFIL " : "CFIL ") << c.size << (c.random ? " random" : "");
}

class BlockFileTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockFileTest, RoundTripAndSeek) {
    const BlockCase& c = GetParam();
    velmora::testing::TempDir dir;
    auto path = dir / "data.bin";
    std::string data = c.random ? Random(c.size, 7) : Compressible(c.size);
    WriteBlockFile(path, data, c.type);
    EXPECT_EQ(ReadFile(path).substr(0, 4), c.type == File::kBlockZip ? "ZFIL" : "CFIL");

    File f;
    ASSERT_EQ(f.Open(WPath(path).c_str(), File::kReadDetect), 0);
    EXPECT_EQ(f.GetMode() & File::kReadMask, File::kReadCompressed);
    EXPECT_EQ(f.GetBlockType(), c.type);
    EXPECT_EQ(f.Size(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(ReadAll(f), data);

    std::mt19937 rng(3);
    // The empty case must skip this loop, since the remainder by a size of 0 is undefined.
    for (int i = 0; i < 20 && !data.empty(); ++i) {  // forward and backward, across blocks
        int64_t at = rng() % data.size();
        ASSERT_EQ(f.Seek(at, 0), at);
        std::string piece(100, '\0');
        piece.resize(f.Read(piece.data(), piece.size()));
        EXPECT_EQ(piece, data.substr(static_cast<std::size_t>(at), 100)) << at;
    }
    // With sizes 0 and 5, ten bytes back from the end would lie before the start, so -1 is
    // expected.
    EXPECT_EQ(f.Seek(10, 2), static_cast<int64_t>(data.size()) - 10 < 0 ? -1 : static_cast<int64_t>(data.size()) - 10);
    int64_t here = f.Seek(0, 0);
    EXPECT_EQ(f.Seek(static_cast<int64_t>(data.size()) + 1, 0), -1);  // past the end
    EXPECT_EQ(f.Seek(5, 1), -1);                                        // unknown origin
    EXPECT_EQ(f.GetPosition(), here);
    EXPECT_EQ(f.Seek(static_cast<int64_t>(data.size()), 0), static_cast<int64_t>(data.size()));
    char c1;
    EXPECT_EQ(f.Read(&c1, 1), 0u);
}

// 32767 fills exactly one block. 100000 needs four, three full ones (98301 bytes) and one of 1699;
// 70000 random bytes take two full ones and one of 4466.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockFileTest,
                         ::testing::Values(BlockCase{File::kBlockBytePair, 0, false}, BlockCase{File::kBlockBytePair, 5, false},
                                           BlockCase{File::kBlockBytePair, 32767, false},
                                           BlockCase{File::kBlockBytePair, 100000, false},
                                           BlockCase{File::kBlockBytePair, 70000, true}, BlockCase{File::kBlockZip, 5, false},
                                           BlockCase{File::kBlockZip, 40000, false}, BlockCase{File::kBlockZip, 100000, false},
                                           BlockCase{File::kBlockZip, 70000, true}));

TEST(BlockFileLayout, A40000ByteFileHasTwoBlocksStoredWhenPackingDoesNotShrinkThem) {
    velmora::testing::TempDir dir;
    auto path = dir / "raw.bin";
    WriteBlockFile(path, Random(40000, 1), File::kBlockBytePair);
    std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 12u + 2 + 32767 + 2 + 7233);
    // Little-endian fields: 01 01 is 257, and 40 9C is 0x9C40, or 40000. The explicit length 12
    // keeps the zero bytes, which would otherwise end the string.
    EXPECT_EQ(bytes.substr(0, 12), std::string("CFIL\x01\x01\0\0\x40\x9C\0\0", 12));
    EXPECT_EQ(bytes.substr(12, 2), "\xFF\xFF");  // stored, 32767
    // The rest is 40000 - 32767 = 7233, or 0x1C41; with bit 15 set for raw storage it becomes
    // 0x9C41, stored as 41 9C.
    EXPECT_EQ(bytes.substr(12 + 2 + 32767, 2), "\x41\x9C");  // stored, 7233
}

TEST(BlockFileLayout, AStandardZipReaderExtractsAZipBlock) {
    velmora::testing::TempDir dir;
    auto path = dir / "zip.bin";
    std::string data = Compressible(20000);
    WriteBlockFile(path, data, File::kBlockZip);
    std::string bytes = ReadFile(path);
    // The casts stop a char of 0x80 or more from being sign-extended into the high bits. The
    // payload starts at offset 14: 12 bytes of file header, 2 of block header.
    unsigned length = static_cast<uint8_t>(bytes[12]) | (static_cast<uint8_t>(bytes[13]) << 8);
    ASSERT_EQ(length & 0x8000u, 0u) << "the block is packed";
    WriteFile(dir / "block.zip", bytes.substr(14, length));
    std::string command = "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                          "assert z.testzip() is None and z.namelist() == ['ZC']; sys.stdout.buffer.write(z.read('ZC'))\" " +
                          (dir / "block.zip").string() + " > " + (dir / "ZC").string();
    // Needs python3 on the path. testzip returns None when the checksums hold, and a failed assert
    // makes the command's exit status nonzero.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "ZC"), data);
}

TEST(BlockFileCorruption, ADamagedBlockRaisesFileEx) {
    struct Case {
        const char* what;
        int type;
        void (*damage)(std::string& bytes);
    };
    // Filling from offset 14 leaves both headers intact, so only the payload is bad. The last case
    // sets the low byte of the length: 5000 is 0x1388 and becomes 0x137F, or 4991, nine less than
    // the data that was packed.
    const Case cases[] = {
        {"deflate data changed", File::kBlockZip, [](std::string& b) { b[60] ^= 0x55; }},
        {"payload that is no ZIP", File::kBlockZip, [](std::string& b) { std::fill(b.begin() + 14, b.end(), 'x'); }},
        {"byte-pair table garbage", File::kBlockBytePair, [](std::string& b) { std::fill(b.begin() + 14, b.end(), '\xFF'); }},
        {"cut short", File::kBlockBytePair, [](std::string& b) { b.resize(b.size() / 2); }},
        {"length that does not match the data", File::kBlockZip, [](std::string& b) { b[8] = '\x7F'; }},
    };
    velmora::testing::TempDir dir;
    for (const Case& c : cases) {
        auto path = dir / "bad.bin";
        WriteBlockFile(path, Compressible(5000), c.type);
        std::string bytes = ReadFile(path);
        c.damage(bytes);
        WriteFile(path, bytes);
        File f;
        // Open must still succeed here: the damage is noticed only when a block is read.
        ASSERT_EQ(f.Open(WPath(path).c_str(), File::kReadDetect), 0) << c.what;
        EXPECT_THROW(ReadAll(f), FileEx) << c.what;
    }
}

TEST(FileOpen, ModesAndResults) {
    velmora::testing::TempDir dir;
    WriteFile(dir / "five.txt", "12345");
    WriteFile(dir / "plain.txt", "this is a plain text file");
    WriteBlockFile(dir / "block.bin", "abc", File::kBlockBytePair);
    std::u16string five = WPath(dir / "five.txt"), plain = WPath(dir / "plain.txt"), block = WPath(dir / "block.bin");
    // Opening a FIFO normally waits for the other end, so a File that waited would hang the FIFO
    // cases below rather than fail them.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::u16string fifo = WPath(dir / "fifo");
    struct Case {
        std::u16string path;
        uint32_t mode;
        int result;
    };
    const Case cases[] = {
        {plain, File::kReadCompressed, File::RES_NOTCOMPRESSED},
        {five, File::kReadCompressed, File::RES_OK},  // too short for a header: plain
        {block, File::kReadDetect | File::kWritePlain, File::RES_CANTWRITECOMPRESSED},
        {plain, File::kReadDetect | File::kText, File::RES_MODENOTSUPPORTED},
        {plain, File::kWritePlain | File::kCreateNew, File::RES_FILEALREADYEXISTS},
        {WPath(dir / "missing.txt"), File::kReadDetect, File::RES_FILENOTFOUND},
        {plain, File::kWriteCompressed | File::kCreateNew, File::RES_FILEALREADYEXISTS},
        {WPath(dir / "missing.txt"), File::kWriteCompressed, File::RES_FILENOTFOUND},
        // Never a wait on a FIFO, for reading or writing; no folders.
        {fifo, File::kReadDetect, File::RES_UNKNOWN},
        {fifo, File::kWritePlain | File::kCreate, File::RES_UNKNOWN},
        {fifo, File::kWriteCompressed | File::kAppend, File::RES_UNKNOWN},
        {fifo, File::kWriteCompressed | File::kCreate, File::RES_UNKNOWN},
        {WPath(dir.path()), File::kReadDetect, File::RES_UNKNOWN},
    };
    for (const Case& c : cases) {
        File f;
        EXPECT_EQ(f.Open(c.path.c_str(), c.mode), c.result) << N(c.path) << " " << c.mode;
        EXPECT_EQ(f.IsOpen(), c.result == File::RES_OK);
    }
    // The table has no entry for RES_OK, so a code's text sits at code - 1.
    EXPECT_EQ(std::u16string(File::results[File::RES_NOTCOMPRESSED - 1].message),
              u"Can't open non-compressed as read compressed file");

    File f;
    ASSERT_EQ(f.Open(five.c_str(), File::kReadDetect), 0);
    EXPECT_EQ(f.Open(five.c_str(), File::kReadDetect), File::RES_ALREADYOPEN);
    EXPECT_EQ(f.GetMode() & File::kReadMask, File::kReadPlain);
    char buf[16];
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
    EXPECT_EQ(std::string(buf, 5), "12345");
    f.Close();
    // Caught by hand rather than with EXPECT_THROW, to look at the exception's type and message;
    // FAIL reports the case where Read returns.
    try {
        f.Read(buf, 1);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::u16string(e.GetType()), u"File");
        EXPECT_EQ(std::u16string(e.GetMessage()), u"Read() File is not open");
    }
    LogCapture log;
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(log.Count("Closing unopen file " + (dir / "five.txt").string()), 1);
}

TEST(FileOpen, OnlyAMountedSourceDivertsAPathWithAColon) {
    velmora::testing::TempDir dir;
    // No source is mounted under the text before this colon, so the path is used whole and the
    // colon becomes part of the file's name.
    std::u16string plan = WPath(dir / "Plan 12:30.home");
    File w;
    ASSERT_EQ(w.Open(plan.c_str(), File::kWritePlain | File::kCreate), 0);
    w.Write("home", 1, 4);
    ASSERT_EQ(w.Close(), 0);
    EXPECT_EQ(ReadFile(dir / "Plan 12:30.home"), "home");
    EXPECT_EQ(File::Exists(plan.c_str()), 0);

    WriteFile(dir / "src" / "settings.txt", "inside");
    PString ab(u"ab");
    File::Mount(ab, WPath(dir / "src"));
    File r;
    ASSERT_EQ(r.Open(u"ab:settings.txt", File::kReadDetect), 0);
    EXPECT_EQ(ReadAll(r), "inside");
    // The mount list outlives this test, so the entry is removed. The same text is then an
    // ordinary relative path, and no such file exists.
    File::Unmount(ab);
    EXPECT_EQ(File::Exists(u"ab:settings.txt"), File::RES_FILENOTFOUND);
}

TEST(FileText, ReadTextDecodesBothEncodingsWithoutDroppingAnything) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::u16string text;
    };
    // Texts with zero bytes carry an explicit length. AC 20 is U+20AC in little-endian order, and
    // a lone last byte turns into U+FFFD rather than vanishing. The invalid UTF-8 literal is split
    // because "\xFFb" would be read as one hex escape, b being a hex digit.
    const Case cases[] = {
        {"UTF-16LE", std::string("\xFF\xFEv\0\xAC\x20", 6), true, u"v\u20AC"},
        {"UTF-16LE with a stray byte", std::string("\xFF\xFEv\0x", 5), true, u"v\uFFFD"},
        {"only FF FE", "\xFF\xFE", false, u""},
        {"empty", "", false, u""},
        {"UTF-8", "a\xC3\xA9\nb", true, u"a\u00E9\nb"},
        {"invalid UTF-8", "a\xFF" "b\xC3", true, u"a\uFFFDb\uFFFD"},
        {"UTF-8 byte-order mark kept", "\xEF\xBB\xBFv", true, u"\uFEFFv"},
        {"NUL kept", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
    };
    velmora::testing::TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "t.txt", c.bytes);
        File f;
        ASSERT_EQ(f.Open(WPath(dir / "t.txt").c_str(), File::kReadDetect), 0);
        TextBuffer text;
        EXPECT_EQ(f.ReadText(text, f.Size()), c.ok) << c.what;
        EXPECT_EQ(text.text, c.text) << c.what;
    }
}

TEST(FileText, LinesAppendAndEncodings) {
    velmora::testing::TempDir dir;
    std::u16string path = WPath(dir / "log.txt");
    // The first pass creates the file, and the second adds to its end in another encoding. The
    // empty line must leave no trace, as WriteLine adds no line feed.
    for (int i = 0; i < 2; ++i) {
        File f;
        ASSERT_EQ(f.Open(path.c_str(), File::kWritePlain | File::kAppend), 0);
        if (i == 1) f.SetEncoding(File::kEncodingUtf8);
        f.WriteLine(i == 0 ? u"wide\u00E9\n" : u"narrow\u00E9\n");
        f.WriteLine(u"");
        ASSERT_EQ(f.Close(), 0);
    }
    EXPECT_EQ(ReadFile(dir / "log.txt"), std::string("w\0i\0d\0e\0\xE9\0\n\0", 12) + "narrow\xC3\xA9\n");

    WriteFile(dir / "lines.txt", "short\n" + std::string(30, 'x') + "\nlast");
    File f;
    ASSERT_EQ(f.Open(WPath(dir / "lines.txt").c_str(), File::kReadDetect), 0);
    // With room for 12, at most 10 bytes of a line are kept: "short" and its line feed take 6, the
    // 30 letters are cut to 10, and the next read starts at "last".
    char narrow[12];
    char16_t wide[12];
    EXPECT_EQ(f.ReadLine(narrow, sizeof narrow), 6u);
    EXPECT_STREQ(narrow, "short\n");
    EXPECT_EQ(f.ReadLine(narrow, sizeof narrow), 10u);  // cut, the rest of the line dropped
    EXPECT_EQ(f.ReadLine(wide, 12), 4u);
    EXPECT_EQ(std::u16string(wide), u"last");
    EXPECT_EQ(f.ReadLine(wide, 12), 0u);
}

// Fails every rename.
class NoRename : public FileSystem {
public:
    // RenameNew is not overridden and still reaches POSIX. errno is set because callers of a
    // FileSystem expect it along with -1.
    int Rename(const std::string&, const std::string&) override {
        errno = EXDEV;
        return -1;
    }
};

TEST(FileClose, APackingFailureIsReportedAndLeavesTheOldFile) {
    velmora::testing::TempDir dir;
    auto path = dir / "packed.bin";
    WriteFile(path, "old content");
    std::string data = Compressible(50000);
    NoRename noRename;
    FileSystem* previous = FileSystem::Set(&noRename);
    File f;
    ASSERT_EQ(f.Open(WPath(path).c_str(), File::kWriteCompressed | File::kCreate), 0);
    f.Write(data.data(), 1, data.size());
    EXPECT_THROW(f.Seek(0, 0), FileEx);  // no seeking while writing compressed
    EXPECT_EQ(ReadFile(path), "old content");  // the target is untouched until Close
    LogCapture log;
    EXPECT_EQ(f.Close(), File::RES_UNKNOWN);
    FileSystem::Set(previous);
    EXPECT_EQ(log.Count("cannot replace " + path.string()), 1) << log.All();
    EXPECT_EQ(ReadFile(path), "old content");
    // One entry, the old file, means that the failed packing left no temporary file behind.
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(FilePaths, ExistsUnlinkFindAndPathOperations) {
    velmora::testing::TempDir dir;
    for (const char* name : {"b.dll", "A.DLL", "c.txt", "noext"}) WriteFile(dir / "Plugins" / "Foo" / name, "x");
    std::filesystem::create_directory(dir / "Plugins" / "Foo" / "sub.dll");

    File::Path pattern(WPath(dir.path()));
    pattern.AddPath(u"Plugins/").AddPath(u"Foo").AddPath(u"/*.dll");
    File::Find find;
    ASSERT_TRUE(find.Open(pattern));
    std::vector<std::string> found;
    do found.push_back(N(find.GetNameAndPath())); while (find.Next());
    std::string base = (dir / "Plugins/Foo/").string();
    // The order is by character value, so capital A comes before b. Matching ignores case and does
    // not ask whether an entry is a file, hence the folder sub.dll.
    EXPECT_EQ(found, (std::vector<std::string>{base + "A.DLL", base + "b.dll", base + "sub.dll"}));
    EXPECT_TRUE(find.Open((WPath(dir / "Plugins" / "Foo") + u"\\*.*").c_str()));
    EXPECT_FALSE(find.Open((WPath(dir.path()) + u"/*.none").c_str()));

    struct PathCase {
        const char16_t* start;
        const char16_t* add;
        const char16_t* joined;
        const char16_t* name;
        const char16_t* withoutName;
    };
    // The second row has a separator on both sides and must keep one; the third starts empty and
    // must gain none, and removing its name leaves nothing.
    const PathCase cases[] = {
        {u"C:\\Program Files\\Velmora", u"velmora.exe", u"C:\\Program Files\\Velmora\\velmora.exe", u"velmora.exe",
         u"C:\\Program Files\\Velmora"},
        {u"Plugins/", u"/x.dll", u"Plugins/x.dll", u"x.dll", u"Plugins"},
        {u"", u"Home.home", u"Home.home", u"Home.home", u""},
    };
    for (const PathCase& c : cases) {
        File::Path p(c.start);
        EXPECT_EQ(p.AddPath(c.add).Get(), c.joined);
        EXPECT_EQ(p.GetFileName(), c.name);
        EXPECT_EQ(File::Path(p).DelName(true).Get(), c.withoutName);
    }
    EXPECT_TRUE(File::Path(u"C:\\Homes\\My.HOME").IsExt(u"home"));
    EXPECT_TRUE(File::Path(u"a.b.home").IsExt(u".home"));
    // Without a dot a name has no extension, even when it equals the one asked for.
    EXPECT_FALSE(File::Path(u"home").IsExt(u"home"));
    EXPECT_EQ(File::Path(u"a\\b\\c.txt").DelName().Get(), u"a\\b\\");

    std::u16string file = WPath(dir / "Plugins" / "Foo" / "c.txt");
    EXPECT_EQ(File::Exists(file.c_str()), 0);
    EXPECT_TRUE(File::Unlink(file.c_str()));
    EXPECT_EQ(File::Exists(file.c_str()), File::RES_FILENOTFOUND);
    EXPECT_FALSE(File::Unlink(file.c_str()));
}

}  // namespace
}  // namespace Pyx
