# Sourced by build-windows.sh, and by the tests that build an MSI of another
# version or sign a copy: the MSI from the zip's files, and code signing.
# Needs: wixl (the MSI) and osslsigncode (signing), from the windows group.

# Windows Installer's product code of a version: the same for every build of
# that version, so that installing it again is refused as already installed,
# and another for every other version, so that a newer one replaces it. A
# name-based UUID (RFC 4122, version 5, SHA-1) in the URL namespace.
msi_product_code() { # version
  local namespace=6ba7b8119dad11d180b400c04fd430c8 hex
  hex=$({
    printf "$(sed 's/../\\x&/g' <<<"$namespace")"
    printf 'norvex-%s' "$1"
  } | sha1sum | cut -c1-32)
  printf '%s-%s-5%s-%x%s-%s\n' "${hex:0:8}" "${hex:8:4}" "${hex:13:3}" \
    $(((0x${hex:16:1} & 0x3) | 0x8)) "${hex:17:3}" "${hex:20:12}" | tr a-f A-F
}

# The MSI of the files in staging (norvex.exe, README.txt, LICENSE.txt,
# THIRD-PARTY-NOTICES.txt) at that version, with the icon of Apps & features.
build_msi() { # staging icon version out.msi
  # A subshell, so that its work folder goes whatever step fails, and the
  # caller's own traps stay.
  (
    set -e
    local staging=$1 icon=$2 version=$3 out=$4 work kilobytes
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp "$staging"/norvex.exe "$staging"/README.txt "$staging"/LICENSE.txt \
      "$staging"/THIRD-PARTY-NOTICES.txt "$work"/
    cp "$icon" "$work/norvex.ico"
    # Apps & features shows this size; Windows Installer would count it itself,
    # Wine does not.
    kilobytes=$(du -k --apparent-size -c "$work"/*.exe "$work"/*.txt | tail -n 1 | cut -f 1)
    sed -e "s/@VERSION@/$version/g" -e "s/@PRODUCT_CODE@/$(msi_product_code "$version")/" \
      -e "s/@SIZE_KB@/$kilobytes/" packaging/windows/norvex.wxs >"$work/norvex.wxs"
    # wixl finds the files named in it beside it.
    (cd "$work" && wixl --arch x64 -o norvex.msi norvex.wxs)
    mv "$work/norvex.msi" "$out"
  )
}

# Signs file in place with the certificate and key named in NORVEX_SIGN_CERT
# and NORVEX_SIGN_KEY (PEM or DER; NORVEX_SIGN_KEY_PASSWORD when the key has
# one), time-stamped by NORVEX_SIGN_TIMESTAMP when it names a server. Without
# a certificate it says so and leaves the file unsigned.
sign_windows_file() { # file
  local file=$1
  if [ -z "${NORVEX_SIGN_CERT:-}" ] || [ -z "${NORVEX_SIGN_KEY:-}" ]; then
    echo "sign: no certificate given (NORVEX_SIGN_CERT, NORVEX_SIGN_KEY): $(basename "$file") stays unsigned"
    return 0
  fi
  local args=(sign -certs "$NORVEX_SIGN_CERT" -key "$NORVEX_SIGN_KEY" -n Norvex -h sha256)
  [ -z "${NORVEX_SIGN_KEY_PASSWORD:-}" ] || args+=(-pass "$NORVEX_SIGN_KEY_PASSWORD")
  [ -z "${NORVEX_SIGN_TIMESTAMP:-}" ] || args+=(-ts "$NORVEX_SIGN_TIMESTAMP")
  osslsigncode "${args[@]}" -in "$file" -out "$file.signed" >/dev/null
  mv "$file.signed" "$file"
  echo "sign: $(basename "$file") signed"
}

# For the maintainer to submit: a winget manifest set (the MSI, per user) in
# out/winget/ and a Scoop manifest (the zip) in out/scoop/, for the files
# published under base (a URL ending without "/").
write_store_manifests() { # out base homepage version msi zip
  local out=$1 base=$2 homepage=$3 version=$4 msi=$5 zip=$6
  local id=Norvex.Norvex schema=1.6.0 code
  local summary="Clicks the left mouse button for you while you hold it"
  code=$(msi_product_code "$version")
  local winget=$out/winget/manifests/n/Norvex/Norvex/$version
  mkdir -p "$winget" "$out/scoop"
  cat >"$winget/$id.yaml" <<YAML
# yaml-language-server: \$schema=https://aka.ms/winget-manifest.version.$schema.schema.json
PackageIdentifier: $id
PackageVersion: $version
DefaultLocale: en-US
ManifestType: version
ManifestVersion: $schema
YAML
  cat >"$winget/$id.installer.yaml" <<YAML
# yaml-language-server: \$schema=https://aka.ms/winget-manifest.installer.$schema.schema.json
PackageIdentifier: $id
PackageVersion: $version
MinimumOSVersion: 10.0.0.0
InstallerType: wix
Scope: user
InstallModes:
  - interactive
  - silent
  - silentWithProgress
UpgradeBehavior: install
ProductCode: '{$code}'
Installers:
  - Architecture: x64
    InstallerUrl: $base/$(basename "$msi")
    InstallerSha256: $(sha256sum "$msi" | cut -d ' ' -f 1 | tr a-f A-F)
ManifestType: installer
ManifestVersion: $schema
YAML
  cat >"$winget/$id.locale.en-US.yaml" <<YAML
# yaml-language-server: \$schema=https://aka.ms/winget-manifest.defaultLocale.$schema.schema.json
PackageIdentifier: $id
PackageVersion: $version
PackageLocale: en-US
Publisher: Norvex
PackageName: Norvex
PackageUrl: $homepage
License: MIT
ShortDescription: $summary
ManifestType: defaultLocale
ManifestVersion: $schema
YAML
  cat >"$out/scoop/norvex.json" <<JSON
{
  "version": "$version",
  "description": "$summary",
  "homepage": "$homepage",
  "license": "MIT",
  "architecture": {
    "64bit": {
      "url": "$base/$(basename "$zip")",
      "hash": "$(sha256sum "$zip" | cut -d ' ' -f 1)"
    }
  },
  "bin": "norvex.exe",
  "shortcuts": [["norvex.exe", "Norvex"]]
}
JSON
}
