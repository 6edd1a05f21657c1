/*
 * Takes a file record's key here, where KVRFileInfo is a complete type; the header only declares
 * it.
 */
#include "standins/KVRCore/KVRIndexedList.h"

#include "standins/KVRCore/KVRAssetInfo.h"

std::optional<int32_t> kvr_indexed_list::FileKeyOf(const Pyx::AutoReference<KVRFileInfo>& file) {
    if (!file) return std::nullopt;
    return file->GetFileID();
}
