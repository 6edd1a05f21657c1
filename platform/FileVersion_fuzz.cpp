// Fuzzes the ELF section walk of the file-version reader over arbitrary bytes.
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = [&](uint64_t offset, size_t length, void* out) {
        if (offset > size || length > size - offset) return false;
        std::memcpy(out, data + offset, length);
        return true;
    };
    (void)velmora::platform::ParseFileVersion(read, size);
    return 0;
}

// Seed: a minimal ELF64 file with a section-name table and a version block.
std::vector<std::string> VelmoraFuzzSeeds() {
    std::string names = std::string("\0.shstrtab\0.velmora_version\0", 29);
    velmora::platform::FixedVersionBlock block{velmora::platform::kFixedVersionSignature, 0x00010000u, 5u << 16, 5038,
                                               5u << 16, 5038, 0x3F, 0, 0x40004, 1, 0, 0, 0};
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    header.e_shstrndx = 1;
    uint64_t namesAt = sizeof header, blockAt = namesAt + names.size();
    header.e_shoff = blockAt + sizeof block;
    Elf64_Shdr sections[3]{};
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_STRTAB;
    sections[1].sh_offset = namesAt;
    sections[1].sh_size = names.size();
    sections[2].sh_name = 11;
    sections[2].sh_type = SHT_PROGBITS;
    sections[2].sh_offset = blockAt;
    sections[2].sh_size = sizeof block;
    std::string file(reinterpret_cast<const char*>(&header), sizeof header);
    file += names;
    file.append(reinterpret_cast<const char*>(&block), sizeof block);
    file.append(reinterpret_cast<const char*>(sections), sizeof sections);
    return {file};
}
