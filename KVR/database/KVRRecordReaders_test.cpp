#include "KVR/database/KVRDatabaseTesting.h"
#include "KVR/database/KVRLocalQueryGroupReaders.h"

#include <gtest/gtest.h>

namespace {

using namespace kvrdb_testing;

TEST(InfoKeys, RecordAndRowKeys) {
    using G = KVRLocalQueryGroupSQLite;
    const std::pair<Pyx::PString, const char*> cases[] = {
        {G::MakeInfoKey<KVRComponentInfo>(0), "GetComponentComponentID0"},
        {G::MakeInfoKey<KVRFileInfo>(-5), "GetFileFileID-5"},
        {G::MakeInfoKey<KVRMaterialInfo>(2147483647), "GetMaterialMaterialID2147483647"},
        {G::MakeInfoKey<KVRComponentSlotInfo>(-2147483647 - 1), "GetComponentSlotComponentSlotID-2147483648"},
        {G::MakeInfoKey<KVRComponentAssetTypeInfo>(3, 40), "GetComponentAssetTypeComponentID,AssetTypeID3-40"},
        {G::MakeInfoKey<KVRValueInfo>(12), "GetInfoValue12"},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(U8(key.View()), text);
    EXPECT_EQ(G::MakeInfoKey<KVRFileInfo>(7), P("GetFileFileID7"));  // interned: one node per text
}

using Readers = DatabaseFixture;

TEST_F(Readers, OneRecordThroughTheRecordCache) {
    ASSERT_TRUE(SampleComponent(1)->UpdateInsert(&group));
    ASSERT_TRUE(SampleMaterial(2)->UpdateInsert(&group));
    Pyx::AutoReference<KVRComponentInfo> a, b;
    ASSERT_TRUE(group.GetComponentInfo(1, a));
    ASSERT_TRUE(group.GetComponentInfo(1, b));
    EXPECT_EQ(a.Get(), b.Get());  // the second read is the cached object

    // Asked to skip the cache, a material read runs the query and replaces the entry.
    Pyx::AutoReference<KVRMaterialInfo> m1, m2, m3;
    ASSERT_TRUE(group.GetMaterialInfo(2, m1, 0, true));
    ASSERT_TRUE(group.GetMaterialInfo(2, m2, 0, false));
    EXPECT_NE(m1.Get(), m2.Get());
    ASSERT_TRUE(group.GetMaterialInfo(2, m3, 0, true));
    EXPECT_EQ(m2.Get(), m3.Get());

    // A missing id never answers with the record the reference held before.
    for (bool useCache : {true, false}) {
        Pyx::AutoReference<KVRMaterialInfo> held = m1;
        EXPECT_FALSE(group.GetMaterialInfo(3, held, 0, useCache));
        EXPECT_FALSE(held);
    }
    // A cached entry of another class under the key counts as absent.
    KVRInfoCache::Get()->AddInfo(KVRLocalQueryGroupSQLite::MakeInfoKey<KVRComponentInfo>(1),
                                 AsInfo(SampleFile(1)));
    Pyx::AutoReference<KVRComponentInfo> c;
    ASSERT_TRUE(group.GetComponentInfo(1, c));
    EXPECT_EQ(c->GetComponentID(), 1);
}

TEST_F(Readers, GroupWithoutCachingReadsFreshAndStoresNothing) {
    KVRLocalQueryGroupSQLite plain;
    ASSERT_TRUE(plain.Init(&connection, false));
    ASSERT_TRUE(SampleComponent(1)->UpdateInsert(&plain));
    ASSERT_TRUE(SampleFile(5)->UpdateInsert(&plain));
    auto link = Make<KVRComponentFileInfo>();
    link->SetComponentID(1);
    link->SetFileID(5);
    ASSERT_TRUE(link->UpdateInsert(&plain));
    Pyx::AutoReference<KVRComponentInfo> a, b;
    ASSERT_TRUE(plain.GetComponentInfo(1, a));
    ASSERT_TRUE(plain.GetComponentInfo(1, b));
    EXPECT_NE(a.Get(), b.Get());
    KVRInfoDynamicArray<KVRFileInfo> f1, f2;
    ASSERT_TRUE(plain.GetComponentFiles(1, f1));
    ASSERT_TRUE(plain.GetComponentFiles(1, f2));
    ASSERT_EQ(f1.GetCount(), 1u);
    EXPECT_NE(f1[0].Get(), f2[0].Get());
    EXPECT_EQ(KVRInfoCache::Get()->GetCount(), 0u);
    EXPECT_EQ(KVRInfoCacheArray::Get()->GetCount(), 0u);
}

TEST_F(Readers, ListsThroughTheListCache) {
    // An empty answer is cached too: a row added behind the cache's back is not seen...
    KVRInfoDynamicArray<KVRComponentSlotInfo> slots;
    EXPECT_TRUE(group.GetComponentSlots(12, slots));
    EXPECT_EQ(slots.GetCount(), 0u);
    KVRInfoDynamicArray<KVRComponentSlotInfo> cached;
    EXPECT_TRUE(KVRInfoCacheArray::Get()->FindTypedInfoArray(cached, P("GetComponentSlotsByComponent_12_-1_")));
    ASSERT_TRUE(connection.ExecuteSQL("INSERT INTO ComponentSlots (ComponentSlotID, ComponentID) VALUES (1, 12)"));
    EXPECT_TRUE(group.GetComponentSlots(12, slots));
    EXPECT_EQ(slots.GetCount(), 0u);
    // ...until a batch write flushes the caches.
    EXPECT_TRUE(group.UpdateInsertInfos(KVRInfoDynamicArray<KVRInfo>()));
    EXPECT_TRUE(group.GetComponentSlots(12, slots));
    EXPECT_EQ(slots.GetCount(), 1u);

    // Two lists that hold one row share its record object.
    ASSERT_TRUE(connection.ExecuteSQL("INSERT INTO ComponentSlots (ComponentSlotID, ComponentID, SlotOrder) "
                                      "VALUES (2, 12, -1)"));
    KVRInfoCache::Get()->Flush();
    KVRInfoCacheArray::Get()->Flush();
    KVRInfoDynamicArray<KVRComponentSlotInfo> first, second;
    ASSERT_TRUE(group.GetComponentSlots(12, first));
    KVRInfoCacheArray::Get()->Flush();
    ASSERT_TRUE(group.GetComponentSlots(12, second));
    ASSERT_EQ(first.GetCount(), 2u);
    EXPECT_EQ(first[0]->GetComponentSlotID(), 2);  // ordered by slot order
    EXPECT_EQ(first[0].Get(), second[0].Get());
    EXPECT_EQ(first[1].Get(), second[1].Get());
}

TEST_F(Readers, AFailedStatementListsNothingAndCachesNothing) {
    ASSERT_TRUE(connection.ExecuteSQL("DROP TABLE MaterialSlots"));
    KVRInfoDynamicArray<KVRMaterialSlotInfo> slots;
    EXPECT_FALSE(group.GetMaterialSlots(1, slots));
    EXPECT_EQ(slots.GetCount(), 0u);
    EXPECT_EQ(KVRInfoCacheArray::Get()->GetCount(), 0u);
    EXPECT_EQ(system.GetErrorText(), u"ERROROCCURREDACCESSINGLOCALDATABASE");
}

// A Components view whose rows fail while they are stepped ("integer overflow").
struct FailingRows : DatabaseFixture {
    std::vector<std::string> ExtraSql() override {
        std::string columns;
        for (const char* c : {"ComponentID", "MeshFileID", "PropertiesConfigData", "IsSubComponentOnly",
                              "IsSlotOption", "ObjectPluginUID", "ComponentClassificationID", "CanGoOnCursor",
                              "IsHorizontalSurface", "IsVerticalSurface", "CanSitOnVerticalSurface",
                              "CanSitOnHorizontalSurface", "HorizontalSurfaceRuleID", "DefaultWallHeight",
                              "DragHeight", "AlignToSurfaceNormal", "CanFlip", "ConfigFileID", "BoxCentreX",
                              "BoxCentreY", "BoxCentreZ", "BoxExtentsX", "BoxExtentsY", "BoxExtentsZ", "CanWalkOn",
                              "CollisionRuleID", "UniqueID", "ManufacturerID"})
            columns += std::string("1 AS ") + c + ", ";
        return {"DROP TABLE Components",
                "CREATE VIEW Components AS SELECT " + columns + "abs(-9223372036854775807 - 1) AS VersionFactor"};
    }
};

TEST_F(FailingRows, ReadFailuresAreFalseAndTellTheUser) {
    core.ClearNotifications();
    Pyx::AutoReference<KVRComponentInfo> c = SampleComponent(1);
    EXPECT_FALSE(group.GetComponentInfo(1, c));
    EXPECT_FALSE(c);
    KVRInfoDynamicArray<KVRComponentInfo> list;
    EXPECT_FALSE(group.GetComponentsNonGeneric(list));  // by SQL text: no exception leaves the slot
    EXPECT_EQ(KVRInfoCacheArray::Get()->GetCount(), 0u);
    const auto sent = core.GetNotifications();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& n : sent) {
        EXPECT_EQ(n.kind, KVRCore::NotificationKind::DatabaseError);
        EXPECT_EQ(n.key, u"UNABLETOREADFROMLOCALDATABASE");
    }
    // The command was reset: it runs again.
    EXPECT_FALSE(group.GetComponentInfo(1, c));
}

TEST_F(Readers, FilesOfAComponent) {
    // Component 1: mesh 10, no configuration, a file link to 11, depends on
    // component 2 (configuration 12) and has a material slot with material 5
    // (textures 13, 13, 14) and unique material 6 (texture 14).
    ASSERT_TRUE(SampleComponent(1, 10)->UpdateInsert(&group));
    auto c2 = SampleComponent(2);
    c2->SetConfigFileID(12);
    ASSERT_TRUE(c2->UpdateInsert(&group));
    for (int f : {10, 11, 12, 13, 14}) ASSERT_TRUE(SampleFile(f)->UpdateInsert(&group));
    ASSERT_TRUE(SampleMaterial(5, {13, 13, 0, 14})->UpdateInsert(&group));
    ASSERT_TRUE(SampleMaterial(6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14})->UpdateInsert(&group));
    ASSERT_TRUE(SampleMaterial(7)->UpdateInsert(&group));
    ASSERT_TRUE(connection.ExecuteSQL("INSERT INTO ComponentFiles VALUES (1, 11)"));
    ASSERT_TRUE(connection.ExecuteSQL("INSERT INTO ComponentDependencies VALUES (1, 2), (1, 2000)"));
    ASSERT_TRUE(connection.ExecuteSQL(
        "INSERT INTO MaterialSlots (MaterialSlotID, ComponentID, DefaultMaterialID, DefaultUniqueMaterialID) "
        "VALUES (1, 1, 5, 6)"));

    auto ids = [](const KVRInfoDynamicArray<KVRFileInfo>& l) {
        std::string out;
        for (uint32_t i = 0; i < l.GetCount(); ++i) out += std::to_string(l[i]->GetFileID()) + " ";
        return out;
    };
    KVRInfoDynamicArray<KVRFileInfo> files;
    EXPECT_TRUE(group.GetComponentFiles(1, files));
    EXPECT_EQ(ids(files), "13 14 10 11 12 ");

    // Texture files: nothing for a material without textures or without a row,
    // and a record already in the list is not added again.
    KVRInfoDynamicArray<KVRFileInfo> textures;
    EXPECT_TRUE(group.GetMaterialTextureFiles(7, textures));
    EXPECT_TRUE(group.GetMaterialTextureFiles(8, textures));
    EXPECT_EQ(textures.GetCount(), 0u);
    EXPECT_TRUE(group.GetMaterialTextureFiles(5, textures));
    EXPECT_TRUE(group.GetMaterialTextureFiles(6, textures));
    EXPECT_EQ(ids(textures), "13 14 ");
}

}  // namespace
