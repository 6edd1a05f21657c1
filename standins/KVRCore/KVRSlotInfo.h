// Slot records: the places of a component where a sub-component
// (KVRComponentSlotInfo) or a material (KVRMaterialSlotInfo) goes. Both share
// KVRSlotInfo's system name, group name, editable and allows-empty values,
// reached through its virtual getters. A material slot has no allows-empty
// column and answers false.
#pragma once

#include "KVRInfo.h"

// Holds the columns both slot kinds share, so a caller can work with either kind through this
// type. The getters are virtual but the setters are not: a derived class can change what is
// answered, while a setter still writes the member here.
class KVRSlotInfo : public KVRInfo {
public:
    virtual const Pyx::PString& GetSystemName() const { return m_SystemName; }
    virtual const Pyx::PString& GetGroupName() const { return m_GroupName; }
    virtual bool GetEditable() const { return m_Editable; }
    virtual bool GetAllowsEmpty() const { return m_AllowsEmpty; }
    void SetSystemName(const Pyx::PString& value) { m_SystemName = value; }
    void SetGroupName(const Pyx::PString& value) { m_GroupName = value; }
    void SetEditable(bool value) { m_Editable = value; }
    void SetAllowsEmpty(bool value) { m_AllowsEmpty = value; }

protected:
    Pyx::PString m_SystemName;
    Pyx::PString m_GroupName;
    // Both switches start false, so a slot is neither editable nor allowed to stay empty until
    // they are set.
    bool m_Editable = false;
    bool m_AllowsEmpty = false;
};

// The whole row of a component slot, one X per column: a kind tag, the C++ type and the name. A
// new column that the base class does not hold belongs in KVR_COMPONENT_SLOT_OWN_FIELDS as well,
// because the class is built from that list.
#define KVR_COMPONENT_SLOT_FIELDS(X)         \
    X(I, int, ComponentSlotID)               \
    X(I, int, ComponentID)                   \
    X(I, int, SlotOrder)                     \
    X(S, Pyx::PString, SystemName)           \
    X(S, Pyx::PString, GroupName)            \
    X(B, bool, Editable)                     \
    X(B, bool, AllowsEmpty)                  \
    X(NI, NullType<int>, DefaultComponentID) \
    X(B, bool, Flipped)

// The row above without SystemName, GroupName, Editable and AllowsEmpty, which live in
// KVRSlotInfo. Declaring them again in the derived class would leave the base getters reading a
// different member.
#define KVR_COMPONENT_SLOT_OWN_FIELDS(X)     \
    X(I, int, ComponentSlotID)               \
    X(I, int, ComponentID)                   \
    X(I, int, SlotOrder)                     \
    X(NI, NullType<int>, DefaultComponentID) \
    X(B, bool, Flipped)

// DefaultMaterialID is a plain int, whereas a component slot's default is a NullType<int>, so code
// cannot treat the two defaults alike.
#define KVR_MATERIAL_SLOT_FIELDS(X)               \
    X(I, int, MaterialSlotID)                     \
    X(I, int, ComponentID)                        \
    X(I, int, SlotOrder)                          \
    X(S, Pyx::PString, SystemName)                \
    X(S, Pyx::PString, GroupName)                 \
    X(B, bool, Editable)                          \
    X(I, int, DefaultMaterialID)                  \
    X(NI, NullType<int>, DefaultUniqueMaterialID) \
    X(B, bool, HasPlanarReflection)               \
    X(D, double, PlanarReflectionHeight)          \
    X(D, double, PlanarReflectionPriority)

// Leaves out SystemName, GroupName and Editable; there is no AllowsEmpty column to leave out, so
// 11 columns become 8.
#define KVR_MATERIAL_SLOT_OWN_FIELDS(X)           \
    X(I, int, MaterialSlotID)                     \
    X(I, int, ComponentID)                        \
    X(I, int, SlotOrder)                          \
    X(I, int, DefaultMaterialID)                  \
    X(NI, NullType<int>, DefaultUniqueMaterialID) \
    X(B, bool, HasPlanarReflection)               \
    X(D, double, PlanarReflectionHeight)          \
    X(D, double, PlanarReflectionPriority)

class KVRComponentSlotInfo : public KVRSlotInfo {
public:
    bool Init(KVRDBRecordset* recordset) override;
    bool Init(const Pyx::AutoReference<KVRXMLNode>& node) override;
    bool UpdateInsert(KVRLocalQueryGroup* group) override;
    std::string Dump() const override;
    static const Pyx::PString& GetGetRecordSP();  // "GetComponentSlot"
    static const Pyx::PString& GetPrimaryID();    // "ComponentSlotID"
    KVR_COMPONENT_SLOT_OWN_FIELDS(KVR_INFO_ACCESS)

private:
    KVR_COMPONENT_SLOT_OWN_FIELDS(KVR_INFO_MEMBER)
};

class KVRMaterialSlotInfo : public KVRSlotInfo {
public:
    // Ignores m_AllowsEmpty: the inherited SetAllowsEmpty(true) stores its value on a material
    // slot, but this still answers false.
    bool GetAllowsEmpty() const override { return false; }
    bool Init(KVRDBRecordset* recordset) override;
    bool Init(const Pyx::AutoReference<KVRXMLNode>& node) override;
    bool UpdateInsert(KVRLocalQueryGroup* group) override;
    std::string Dump() const override;
    static const Pyx::PString& GetGetRecordSP();  // "GetMaterialSlot"
    static const Pyx::PString& GetPrimaryID();    // "MaterialSlotID"
    KVR_MATERIAL_SLOT_OWN_FIELDS(KVR_INFO_ACCESS)

private:
    KVR_MATERIAL_SLOT_OWN_FIELDS(KVR_INFO_MEMBER)
};
