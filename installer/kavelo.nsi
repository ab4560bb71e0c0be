; The Windows installer, KaveloSetup.exe: a per-machine install into
; Program Files\Kavelo (the program, the WebView2 loader beside it and the
; connector files), a Start-menu shortcut and an uninstaller registered in
; Apps & features. The uninstaller removes what was installed and leaves each
; user's own data (%APPDATA%\Kavelo) alone. Both first ask a running Kavelo
; to quit, since Windows keeps a running program's files from being replaced
; or deleted.
;
; makensis -DVERSION=x.y.z -DPROGRAM_DIR=<build folder> -DRESOURCES_DIR=<resources/windows>
;          -DOUTFILE=<KaveloSetup.exe> kavelo.nsi

; A 64-bit installer: Kavelo is a 64-bit program, and a 32-bit installer
; would see the 32-bit views of Program Files and the registry.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"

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

; Asks each Kavelo running on this desktop to quit and waits for it to end.
; Its single-instance window (a message-only window of the class
; KaveloSingleInstance) takes WM_CLOSE as "Quit Kavelo". A Kavelo that does
; not end, or one this desktop cannot reach (another user's), still holds
; kavelo.exe: then Setup (or the uninstaller) stops with status 3 and says
; what to do, rather than fail halfway on a file it cannot write.
!define HWND_MESSAGE -3
!define SYNCHRONIZE 0x00100000
!define QUIT_WAIT_MS 15000
!macro QUIT_KAVELO UN
Function ${UN}QuitKavelo
  StrCpy $R1 0
  ${Do}
    FindWindow $R0 "KaveloSingleInstance" "" ${HWND_MESSAGE}
    ${If} $R0 == 0
      ${Break}
    ${EndIf}
    IntOp $R1 $R1 + 1
    ${If} $R1 > 10
      Goto refuse
    ${EndIf}
    StrCpy $R2 0
    System::Call 'user32::GetWindowThreadProcessId(p $R0, *i .R2) i'
    System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i $R2) p .R3'
    SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${If} $R3 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p $R3, i ${QUIT_WAIT_MS}) i .R4'
      System::Call 'kernel32::CloseHandle(p $R3)'
      ${If} $R4 != 0
        Goto refuse
      ${EndIf}
    ${Else}
      Sleep 1000
    ${EndIf}
  ${Loop}
  ${If} ${FileExists} "$INSTDIR\kavelo.exe"
    ClearErrors
    FileOpen $R5 "$INSTDIR\kavelo.exe" a
    ${If} ${Errors}
      Goto refuse
    ${EndIf}
    FileClose $R5
  ${EndIf}
  Return
refuse:
  MessageBox MB_OK|MB_ICONSTOP "Kavelo is still running, so its files cannot be changed. Quit Kavelo from its tray icon (another user's Kavelo in Task Manager), then try again." /SD IDOK
  SetErrorLevel 3
  Quit
FunctionEnd
!macroend
!insertmacro QUIT_KAVELO ""
!insertmacro QUIT_KAVELO "un."

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Kavelo"
  Call QuitKavelo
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
  Call un.QuitKavelo
  Delete "$INSTDIR\kavelo.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  RMDir /r "$INSTDIR\connectors"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kavelo.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
