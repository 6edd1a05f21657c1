// The asset reply turned into records: any bytes either give no records at all or a
// whole list of records whose every field reads back, and file records keep their
// names as sent (the job checks them before use).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KVR/online/KVRDownloadAssetsJob.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KVRInfoDynamicArray<KVRInfo> records;
    records.Add(Pyx::AutoReference<KVRInfo>());  // what was there before stays
    const bool ok = KVRDownloadAssetsJob::ConvertXMLToInfos(
        Pyx::AnsiString(reinterpret_cast<const char*>(data), size), records);
    if (!ok && records.GetCount() != 1) std::abort();
    if (records[0]) std::abort();
    for (uint32_t i = 1; i < records.GetCount(); ++i) {
        if (!records[i]) std::abort();
        if (records[i]->Dump().empty()) std::abort();
    }
    KVRInfoDynamicArray<KVRFileInfo> files;
    KVRDownloadAssetsJob::GetFileInfosFromInfos(records, files);
    for (uint32_t i = 0; i < files.GetCount(); ++i) KVRCore::IsPlainName(files[i]->GetName().View());
    return 0;
}
