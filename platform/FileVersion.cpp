/*
 * Walks the section table of an ELF64 file to the version block and unpacks its words into four
 * numbers. ParseFileVersion reads header, table, names and block in that order, checking each
 * position before it is used, and gets its bytes only through the reader passed in, so it works on
 * memory as well as files. ReadFileVersion supplies a reader over an open descriptor, and
 * FileVersionText turns any error into empty text.
 */
#include "platform/FileVersion.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::platform {
namespace {

constexpr char kSection[] = ".velmora_version";
// These two limits bound the memory a file can make the parser allocate: 4096 section headers of
// 64 bytes are 256 KiB, and the names take at most 1 MiB.
constexpr uint16_t kMaxSections = 4096;
constexpr uint64_t kMaxNames = 1 << 20;

Status Damaged(const char* what) { return Status::Error(EINVAL, std::string("file version: ") + what); }

// Subtracts instead of adding, since offset + size could wrap around. With a file of 1000 bytes,
// offset 100 and size 2^64 - 50, the sum would wrap to 50 and pass; here the size is compared with
// 900 and refused.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

Result<FileVersion> ParseFileVersion(const FileReader& read, uint64_t fileSize) {
    Elf64_Ehdr header;
    if (fileSize < sizeof header || !read(0, sizeof header, &header)) return Damaged("not an ELF file");
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB)
        return Damaged("not a little-endian ELF64 file");
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shnum > kMaxSections ||
        header.e_shstrndx >= header.e_shnum)
        return Damaged("bad section table");
    uint64_t tableSize = uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
    if (!Inside(header.e_shoff, tableSize, fileSize)) return Damaged("section table outside the file");
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!read(header.e_shoff, tableSize, sections.data())) return Damaged("cannot read the section table");

    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_size > kMaxNames || !Inside(names.sh_offset, names.sh_size, fileSize))
        return Damaged("section names outside the file");
    std::string text(names.sh_size, '\0');
    if (!text.empty() && !read(names.sh_offset, text.size(), text.data())) return Damaged("cannot read section names");

    for (const Elf64_Shdr& s : sections) {
        // A name that starts or runs past the end of the name table skips that section only; the
        // others are still searched.
        if (s.sh_name >= text.size()) continue;
        size_t end = text.find('\0', s.sh_name);
        if (end == std::string::npos || text.compare(s.sh_name, end - s.sh_name, kSection) != 0) continue;
        if (s.sh_size != sizeof(FixedVersionBlock)) return Damaged("version block is not 52 bytes");
        // A NOBITS section takes up no bytes in the file, so its offset points at nothing that
        // could be read.
        if (s.sh_type == SHT_NOBITS || !Inside(s.sh_offset, s.sh_size, fileSize)) return Damaged("version block outside the file");
        FixedVersionBlock block;
        if (!read(s.sh_offset, sizeof block, &block)) return Damaged("cannot read the version block");
        if (block.signature != kFixedVersionSignature || block.structVersion != 0x00010000u)
            return Damaged("bad version block signature");
        // For 5.0.0.5038 the words are 0x00050000 and 0x000013AE: the shift gives the high half,
        // the cast keeps the low one.
        return FileVersion{static_cast<uint16_t>(block.fileVersionMS >> 16), static_cast<uint16_t>(block.fileVersionMS),
                           static_cast<uint16_t>(block.fileVersionLS >> 16), static_cast<uint16_t>(block.fileVersionLS)};
    }
    return Status::Error(ENOENT, "file version: no version block");
}

Result<FileVersion> ReadFileVersion(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::FromErrno("file version: cannot open " + file.string());
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::Error(EINVAL, "file version: not a plain file: " + file.string());
    }
    // pread may return fewer bytes than asked, so it loops until all have arrived; end of file
    // before that counts as failure.
    auto read = [fd](uint64_t offset, size_t size, void* out) {
        auto* p = static_cast<char*>(out);
        while (size > 0) {
            ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= static_cast<size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
        return true;
    };
    auto version = ParseFileVersion(read, static_cast<uint64_t>(st.st_size));
    ::close(fd);
    return version;
}

std::u16string FileVersionText(const std::filesystem::path& file) {
    auto version = ReadFileVersion(file);
    if (!version) return {};
    return Pyx::W(std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                  std::to_string(version->build) + "." + std::to_string(version->revision));
}

}  // namespace velmora::platform
