; The Windows installer, KaveloSetup.exe: a per-machine install into
; Program Files\Kavelo (the program, the WebView2 loader beside it and the
; connector files), a Start-menu shortcut and an uninstaller registered in
; Apps & features. The uninstaller removes what was installed and leaves each
; user's own data (%APPDATA%\Kavelo) alone.
;
; makensis -DVERSION=x.y.z -DPROGRAM_DIR=<build folder> -DRESOURCES_DIR=<resources/windows>
;          -DOUTFILE=<KaveloSetup.exe> kavelo.nsi

; A 64-bit installer: Kavelo is a 64-bit program, and a 32-bit installer
; would see the 32-bit views of Program Files and the registry.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavelo"

Name "Kavelo"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kavelo"
BrandingText "Kavelo ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Kavelo"
VIAddVersionKey /LANG=0 "CompanyName" "Kavelo"
VIAddVersionKey /LANG=0 "FileDescription" "Kavelo Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Kavelo"

!define MUI_ICON "${RESOURCES_DIR}/kavelo.ico"
!define MUI_UNICON "${RESOURCES_DIR}/kavelo.ico"
; No "start Kavelo" box on the last page: the installer runs elevated, and
; a program it started would run elevated too.

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Kavelo"
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}/kavelo.exe"
  File "${PROGRAM_DIR}/WebView2Loader.dll"
  ; The connectors are copied as they are; old ones go first so a removed
  ; file does not linger after an update.
  RMDir /r "$INSTDIR\connectors"
  SetOutPath "$INSTDIR\connectors"
  File /r "${PROGRAM_DIR}/connectors/*"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Kavelo.lnk" "$INSTDIR\kavelo.exe" "" "$INSTDIR\kavelo.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kavelo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kavelo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kavelo.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\kavelo.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  RMDir /r "$INSTDIR\connectors"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kavelo.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
