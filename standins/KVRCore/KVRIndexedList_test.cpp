// The index beside a list of assets or file records: each key once, whoever appended it.
#include "standins/KVRCore/KVRIndexedList.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "standins/KVRCore/KVRAssetInfo.h"

namespace {

std::vector<int> Ids(const Pyx::Array<AssetInfo>& list) {
    std::vector<int> ids;
    for (uint32_t i = 0; i < list.GetCount(); ++i) ids.push_back(list[i].id * (list[i].IsComponent() ? 1 : -1));
    return ids;
}

// Steps on one list, some through the index and some on the list itself, and the list after
// each (components as their id, materials as its negative).
TEST(KVRIndexedList, AddsEachAssetOnceWhoeverAppendedIt) {
    Pyx::Array<AssetInfo> list;
    list.Add({7, AssetClassComponent});  // there before the index
    KVRMissingAssetList index(list);
    const AssetInfo c7{7, AssetClassComponent}, m7{7, AssetClassMaterial}, c8{8, AssetClassComponent};
    struct Step {
        const char* what;
        std::function<bool()> act;
        bool answer;
        std::vector<int> after;
    } steps[] = {
        {"what was there is known", [&] { return index.Add(c7); }, false, {7}},
        {"the same id of another class is another asset", [&] { return index.Add(m7); }, true, {7, -7}},
        {"a new one goes at the end", [&] { return index.Add(c8); }, true, {7, -7, 8}},
        {"appended on the list itself", [&] { list.Add({9, AssetClassComponent}); return index.Contains({9, AssetClassComponent}); }, true, {7, -7, 8, 9}},
        {"and so not added again", [&] { return index.Add({9, AssetClassComponent}); }, false, {7, -7, 8, 9}},
        {"emptied through the index", [&] { index.Clear(); return index.Contains(c8); }, false, {}},
        {"then added anew", [&] { return index.Add(c8); }, true, {8}},
        {"emptied on the list itself", [&] { list.Clear(); return index.Add(c8); }, true, {8}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.act(), step.answer) << step.what;
        EXPECT_EQ(Ids(list), step.after) << step.what;
    }
}

TEST(KVRIndexedList, KnowsAFileByItsIdAndANullRecordNever) {
    const auto File = [](int id) {
        Pyx::AutoReference<KVRFileInfo> file;
        file.Attach(new KVRFileInfo);  // a new record holds its one reference
        file->SetFileID(id);
        return file;
    };
    KVRInfoDynamicArray<KVRFileInfo> list;
    list.Add(Pyx::AutoReference<KVRFileInfo>());  // a null record, there before the index
    KVRFileWorkList index(list);
    EXPECT_TRUE(index.Add(File(3)));
    EXPECT_FALSE(index.Add(File(3))) << "another record of the same file";
    EXPECT_FALSE(index.Add(Pyx::AutoReference<KVRFileInfo>()));
    EXPECT_FALSE(index.Contains(Pyx::AutoReference<KVRFileInfo>()));
    EXPECT_TRUE(index.Add(File(4)));
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list[1]->GetFileID(), 3);
    EXPECT_EQ(list[2]->GetFileID(), 4);
}

}  // namespace
