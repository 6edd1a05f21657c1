#!/usr/bin/env bash
# Makes the catalogue that standins/webservice serves:
#   scripts/make-webservice-fixtures.sh <folder>
# A few components and materials with their records (asset XML, fields named as the
# asset database's columns), their files (by id for file.jsp and by release folder and
# name for FileDownloadURL addresses), the download settings, one account, one home.
set -euo pipefail
root=${1:?usage: make-webservice-fixtures.sh <folder>}
mkdir -p "$root"/{assets/component,assets/material,files,download,homes,homeshare}

# One account of the demo user: "<login id> <password>".
printf '1001 demo-password\n' > "$root/accounts.txt"

cat > "$root/download_settings.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<DownloadSettings>
  <FileDownloadURL>{base}files/</FileDownloadURL>
  <UseFileIDAsName>0</UseFileIDAsName>
  <UseReleaseSubDirectory>1</UseReleaseSubDirectory>
  <UseLowerCase>1</UseLowerCase>
  <ReleaseSubDirectorySeparator>/</ReleaseSubDirectorySeparator>
</DownloadSettings>
XML

# file <id> <secondary database> <name> <type> <content>: the record's XML on stdout,
# the bytes under files/<id> and download/<database lower>/<name lower>.cmp.
file() {
  local id=$1 database=$2 name=$3 type=$4 content=$5
  local folder="$root/download/${database,,}"
  mkdir -p "$folder"
  printf '%s' "$content" > "$root/files/$id"
  printf '%s' "$content" > "$folder/${name,,}.cmp"
  cat <<XML
    <File><FileID>$id</FileID><PrimaryResourceDatabaseName>Catalogue</PrimaryResourceDatabaseName><SecondaryResourceDatabaseName>$database</SecondaryResourceDatabaseName><Name>$name</Name><FileSize>${#content}</FileSize><FileTypeID>$type</FileTypeID><SystemName>$name</SystemName><ManufacturerID>0</ManufacturerID></File>
XML
}

# Records of slots and asset types, as their XML elements (fields named as the columns):
#   material_slot <slot id> <component> <name> <default material> [<version>]
#   component_slot <slot id> <component> <name> [<default component>]
#   asset_type Component|Material|ComponentSlot|MaterialSlot <id> <asset type> [<text>]
material_slot() {
  printf '    <MaterialSlot><MaterialSlotID>%s</MaterialSlotID><ComponentID>%s</ComponentID><SlotOrder>1</SlotOrder><SystemName>%s</SystemName><GroupName>%s</GroupName><Editable>1</Editable><DefaultMaterialID>%s</DefaultMaterialID><HasPlanarReflection>0</HasPlanarReflection><PlanarReflectionHeight>0</PlanarReflectionHeight><PlanarReflectionPriority>0</PlanarReflectionPriority></MaterialSlot>\n' "$1" "$2" "$3" "${5:-$3}" "$4"
}
component_slot() {
  local default=""
  [[ -n ${4:-} ]] && default="<DefaultComponentID>$4</DefaultComponentID>"
  printf '    <ComponentSlot><ComponentSlotID>%s</ComponentSlotID><ComponentID>%s</ComponentID><SlotOrder>1</SlotOrder><SystemName>%s</SystemName><GroupName>%s</GroupName><Editable>1</Editable><AllowsEmpty>1</AllowsEmpty>%s<Flipped>0</Flipped></ComponentSlot>\n' "$1" "$2" "$3" "${5:-$3}" "$default"
}
asset_type() {
  local kind=$1 key
  case $kind in Component) key=ComponentID ;; Material) key=MaterialID ;; ComponentSlot) key=ComponentSlotID ;; MaterialSlot) key=MaterialSlotID ;; esac
  local recommended=""
  [[ $kind == *Slot ]] && recommended="<Recommended>1</Recommended>"
  printf '    <%sAssetType><%s>%s</%s><AssetTypeID>%s</AssetTypeID><StringSet>%s</StringSet>%s</%sAssetType>\n' \
    "$kind" "$key" "$2" "$key" "$3" "${4:-}" "$recommended" "$kind"
}

# component <id> <name> <horizontal surface rule> [<dependent component> <material>]: a
# component with three files: its mesh, its configuration (file type 101, which names
# the component and material it needs, if any, in its Dependencies section, and the
# keywords the catalogue's search finds it by: $keywords) and a texture linked as a
# component file; $records (if set) are further record elements of its group: its slots,
# its asset types, and newer records of other assets that the service sends with it.
component() {
  local id=$1 name=$2 rule=$3 needsComponent=${4:-} needsMaterial=${5:-}
  local mesh=$((id * 10 + 1)) config=$((id * 10 + 2)) texture=$((id * 10 + 3))
  local dependencies=""
  if [[ -n $needsComponent ]]; then
    dependencies="    Dependencies
    {
        Component = $needsComponent;
        Material = $needsMaterial;
    }
"
  fi
  {
    printf '<Group>\n'
    cat <<XML
    <Component><ComponentID>$id</ComponentID><MeshFileID>$mesh</MeshFileID><PropertiesConfigData></PropertiesConfigData><IsSubComponentOnly>0</IsSubComponentOnly><IsSlotOption>0</IsSlotOption><ObjectPluginUID>KVRComponentObject</ObjectPluginUID><ComponentClassificationID>1</ComponentClassificationID><CanGoOnCursor>1</CanGoOnCursor><IsHorizontalSurface>0</IsHorizontalSurface><IsVerticalSurface>0</IsVerticalSurface><CanSitOnVerticalSurface>0</CanSitOnVerticalSurface><CanSitOnHorizontalSurface>1</CanSitOnHorizontalSurface><HorizontalSurfaceRuleID>$rule</HorizontalSurfaceRuleID><DefaultWallHeight>0</DefaultWallHeight><DragHeight>0</DragHeight><AlignToSurfaceNormal>0</AlignToSurfaceNormal><CanFlip>1</CanFlip><ConfigFileID>$config</ConfigFileID><BoxCentreX>0</BoxCentreX><BoxCentreY>0.4</BoxCentreY><BoxCentreZ>0</BoxCentreZ><BoxExtentsX>0.3</BoxExtentsX><BoxExtentsY>0.4</BoxExtentsY><BoxExtentsZ>0.3</BoxExtentsZ><VersionFactor>1</VersionFactor><CanWalkOn>0</CanWalkOn><CollisionRuleID>0</CollisionRuleID><UniqueID>C-$id</UniqueID><ManufacturerID>0</ManufacturerID></Component>
XML
    file "$mesh" "Catalogue Set" "$name Mesh" 1 "mesh of $name"
    local words=""
    if [[ -n ${keywords:-} ]]; then words="    Keywords = $keywords;
"; fi
    file "$config" "Catalogue Set" "$name Config" 101 "version 1.00
Component
{
    Name = \"$name\";
$words$dependencies}
"
    file "$texture" "Catalogue Set" "$name Texture" 3 "texture of $name"
    for f in "$mesh" "$config" "$texture"; do
      printf '    <ComponentFile><ComponentID>%s</ComponentID><FileID>%s</FileID></ComponentFile>\n' "$id" "$f"
    done
    if [[ -n $needsComponent ]]; then
      printf '    <ComponentDependency><ComponentID>%s</ComponentID><DependentComponentID>%s</DependentComponentID></ComponentDependency>\n' "$id" "$needsComponent"
    fi
    printf '%s' "${records:-}"
    printf '</Group>\n'
  } > "$root/assets/component/$id.xml"
}

# material <id> <name> [<asset type>]: a tiled material with one diffuse texture.
# material_record <id> <version>: its record element.
material_record() {
  printf '    <Material><MaterialID>%s</MaterialID><CanGoOnCursor>1</CanGoOnCursor><UsesCIELabTileableDiffuse>0</UsesCIELabTileableDiffuse><CieL>0</CieL><Ciea>0</Ciea><Cieb>0</Cieb><TiledDiffuseTextureFileID>%s</TiledDiffuseTextureFileID><VersionFactor>%s</VersionFactor></Material>\n' "$1" "$(($1 * 10 + 1))" "$2"
}
material() {
  local id=$1 name=$2 type=${3:-}
  local texture=$((id * 10 + 1))
  {
    printf '<Group>\n'
    material_record "$id" 1
    file "$texture" "Catalogue Set" "$name Texture" 3 "texture of $name"
    printf '    <MaterialFile><MaterialID>%s</MaterialID><FileID>%s</FileID></MaterialFile>\n' "$id" "$texture"
    if [[ -n $type ]]; then asset_type Material "$id" "$type"; fi
    printf '</Group>\n'
  } > "$root/assets/material/$id.xml"
}

# Asset types: 1 seating, 2 tables, 4 lamps, 5 wood finishes, 7 stone.
# The chair's seat takes wood finishes (it starts in walnut).
keywords='"oak", "chair", "seat", "wood"' records="$(material_slot 121 12 Seat 40; asset_type MaterialSlot 121 5; asset_type Component 12 1)" \
  component 12 "Oak Chair" 0
# Shares its id with the material Walnut.
keywords='"walnut", "shelf", "wood"' component 40 "Walnut Shelf" 0
# The table: a top in a wood finish and a place for a lamp.
table_records() {  # <version>
  material_slot 71 7 Top 40 "Top v$1"
  component_slot 72 7 Lamp "" "Lamp v$1"
  asset_type MaterialSlot 71 5 "v$1"
  asset_type ComponentSlot 72 4 "v$1"
  asset_type Component 7 2 "v$1"
}
keywords='"pine", "table", "wood"' records="$(table_records 1)" component 7 "Pine Table" 0
# A desk that needs the table and the slate material. The service sends newer records of
# the table (version 2 of its component, slots and asset types, its configuration file)
# and of the walnut finish with it, so that a computer that has them brings them up to date.
desk_records="$(sed -n '/<Component><ComponentID>7</s/<VersionFactor>1</<VersionFactor>2</p' "$root/assets/component/7.xml")
$(table_records 2)
$(grep '<File><FileID>72<' "$root/assets/component/7.xml" | sed 's/<SystemName>Pine Table Config</<SystemName>Pine Table Config v2</')
$(material_record 40 2)
$(asset_type Material 40 5 v2)
"
keywords='"desk", "writing", "wood"' records="$desk_records" component 31 "Writing Desk" 0 7 41
component 15531 "Crate Floor" 0
component 15530 "Crate Wall" 4
component 3328 "Crate" 1
material 40 "Walnut" 5
material 41 "Slate" 7
# A finish the chair's seat may take.
material 42 "Oak Veneer" 5

# The core assets the program fetches at start-up (the crates above are among them).
for id in 9781 9780 9779 3189 2245 2246 389 312 3639 259 3588 3674 138 60 390 2766 3487 3625 3730 2234 700 699 \
          8811 3665 3576 3578 3579 3673 10541 10542 15392; do
  component "$id" "Core $id" 0
done
for id in 11050 142 24 12714 10713 11018 17712 17725; do
  material "$id" "Core Material $id"
done

# A small home of the demo account, as the home model writes it: its description and two
# objects (an oak chair and a pine table of the catalogue).
cat > "$root/homes/7.home" <<'HOME'
version 1.00
Home
{
    Format = 1;
    Info = "Demo home", "", "", "", "", "", "", "", "", "", "";
    InfoBytes = 0, 0, 0, 0, 0, 0;
    SaveFlags = 0;
    Restriction = 0;
    Lightmapped = 0;

    Object
    {
        ID = "Obj-1";
        Asset = 12;
        Position = 1.5, 0.5, 2.25;
    }

    Object
    {
        ID = "Obj-2";
        Asset = 7;
        Position = -1.5, 0.5, 0.75;
    }
}
HOME
# The launcher's start page.
mkdir -p "$root/launcher"
cat > "$root/launcher/start.html" <<'HTML'
<html><body style="background:#2a7fd4;margin:0;font-family:sans-serif">
<h1 style="color:white;margin:16px">Velmora</h1>
<p style="color:white;margin:16px">Design your home in 3D. Press START to begin.</p>
</body></html>
HTML
echo "$root"
