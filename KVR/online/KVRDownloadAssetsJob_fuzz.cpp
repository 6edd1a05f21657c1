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

std::vector<std::string> VelmoraFuzzSeeds() {
    return {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Assets><Group><Component><ComponentID>12</ComponentID>"
        "<MeshFileID>121</MeshFileID><CanFlip>1</CanFlip><BoxCentreY>0.4</BoxCentreY></Component>"
        "<File><FileID>121</FileID><SecondaryResourceDatabaseName>Catalogue Set</SecondaryResourceDatabaseName>"
        "<Name>Oak Chair Mesh</Name><FileSize>17</FileSize><FileTypeID>1</FileTypeID></File>"
        "<ComponentFile><ComponentID>12</ComponentID><FileID>121</FileID></ComponentFile></Group>"
        "<Group><Material><MaterialID>40</MaterialID><TiledDiffuseTextureFileID>401</TiledDiffuseTextureFileID>"
        "</Material><MaterialSlot><MaterialSlotID>3</MaterialSlotID><ComponentID>12</ComponentID></MaterialSlot>"
        "<ComponentDependency><ComponentID>31</ComponentID><DependentComponentID>7</DependentComponentID>"
        "</ComponentDependency></Group></Assets>",
        "<A><G><File><FileID>-2147483648</FileID><Name>../x</Name></File></G></A>",
        "<A><G><ComponentSlotAssetType><ComponentSlotID>1</ComponentSlotID><AssetTypeID>2</AssetTypeID>"
        "<Recommended>true</Recommended></ComponentSlotAssetType></G></A>",
    };
}
