// A file's bytes read whole into one block, allocated once at the size the
// file has when it is opened and filled by sized reads straight from the file
// (no per-byte copy, no growing buffer). A file that grows while it is read is
// still read to its end (the block is then enlarged). Read answers false, with
// errno set, when the file cannot be opened or read (ENOMEM: no memory for it);
// the bytes of an earlier read are then gone. The block is a large block
// (Pyx/PyxBasis/PyxLargePages.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace velmora::patchlib {

class WholeFile {
public:
    bool Read(const std::filesystem::path& file);
    std::string_view bytes() const { return {data_.get(), size_}; }

private:
    struct Free {
        void operator()(char* block) const;
    };
    using Block = std::unique_ptr<char, Free>;
    static Block Allocate(size_t bytes);

    Block data_;
    size_t size_ = 0;
};

}  // namespace velmora::patchlib
