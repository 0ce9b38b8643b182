#!/usr/bin/env bash
# scripts/make-installation.sh <dir>: writes a complete licence-server installation
# under <dir>/licensing and its registry file <dir>/registry.reg, as the tool expects
# to find them. Existing contents of <dir> are replaced.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
lic=$dir/licensing
ls_dir=$lic/ls
yel=$lic/Pelmara

mkdir -p "$ls_dir/conf" "$ls_dir/resource/Historical" "$lic/MyFiles" \
         "$yel/Apache/bin" "$yel/Apache/conf/extra" "$yel/web/strings"
for f in lmhostid.exe lmreread.exe lmver.exe; do printf 'stand-in\n' > "$ls_dir/$f"; done
printf '# vendor options\n' > "$lic/MyFiles/ORVANE.opt"
printf '<html><body>redirect</body></html>\n' > "$yel/redirect.html"
printf 'stand-in\n' > "$yel/Apache/bin/OrvLicUsageRecorder.exe"
printf '# httpd configuration\n' > "$yel/Apache/conf/httpd.conf"
printf '# httpd ssl configuration\n' > "$yel/Apache/conf/extra/httpd-ssl.conf"

cat > "$ls_dir/conf/server.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<configuration>
  <webServer port="7070" securePort="7443" redirectHTTP="true"/>
  <accessControl>
    <user id="admin" privileges="admin" type="local-admin"/>
    <user id="ORVANE\LicenseAdmins" privileges="admin" type="domain-admin-group"/>
  </accessControl>
</configuration>
XML

cat > "$yel/TamselServiceConfig.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Configurations>
  <Locale>EN</Locale>
  <TimeLimit>60</TimeLimit>
  <LogLevel>2</LogLevel>
  <QoRenewalConfigOptions>Notify</QoRenewalConfigOptions>
</Configurations>
XML

for lang in de en es fr ja zh-CN; do
  mkdir -p "$yel/web/strings/$lang"
  cat > "$yel/web/strings/$lang/OrvaneUIStrings.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<UIStrings>
  <String id="title">Licence server ($lang)</String>
</UIStrings>
XML
done
cat > "$yel/web/strings/ProductVersions.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<ProductVersions>
  <Product><Prefix>LS</Prefix><BurninDate>2024.0101</BurninDate><FriendlyVersion>11.4</FriendlyVersion></Product>
</ProductVersions>
XML

# Registry values hold Windows paths: C: and backslashes, doubled in the file.
winpath() { printf 'C:%s' "$1" | sed 's#/#\\\\#g'; }
cat > "$dir/registry.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LicenseServer\\Install]
"ls_install_dir"="$(winpath "$ls_dir")"
"yel_install_dir"="$(winpath "$yel")"
REG
