; The player's installer: makensis -DPROGRAM_DIR=<folder of the built program> -DICON=<icon.ico>
;   -DOUTFILE=<setup.exe> -DVERSION=<the program's version> installer.nsi
; Installs for the current user (no administrator rights): the program, the web-view library and
; its licence, resources\, a Start-menu shortcut and an uninstaller. The web-view library needs
; the Visual C++ 2015-2022 runtime (x64); without it the installer says where to get it and ends
; (exit code 3). It waits for every running copy of the program to end before replacing it.
; -DRUNTIME_DIR=<folder> looks for the runtime there instead of System32 (tests).
; -DSIGN=<program> signs the uninstaller and the installer: the program is given the file to sign.
;
; Parameters besides NSIS's own /S and /D=:
;   /P       passive: no questions, only the progress page, closed when done
;   /R       start the program again after installing
;   /UPDATE  an update over the installed copy (taken as given: every install waits for the
;            running program to end)
;   /ARGS …  everything after it is handed to the restarted program

Unicode true
; A 64-bit installer for the 64-bit program (and for hosts without 32-bit support).
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "StrFunc.nsh"
${StrStr}

!define PRODUCT "ORVEN Launcher"
!define EXE "orven-launcher.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.orven.launcher"
!define SETTINGS_KEY "Software\ORVEN Project\ORVEN Launcher"
!define RUNTIME_LINK "https://aka.ms/vs/17/release/vc_redist.x64.exe"
!ifndef VERSION
  !error "VERSION is not set: makensis -DVERSION=<the program's version>"
!endif
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"'
  !finalize '"${SIGN}" "%1"'
!endif
!ifndef RUNTIME_DIR
  !define RUNTIME_DIR "$SYSDIR"
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "ORVEN Project"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "ORVEN Project"

Var Passive
Var Restart
Var RestartArgs

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${MUI_ICON}"
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

LangString RuntimeMissing ${LANG_RUSSIAN} "Для ORVEN Launcher нужен распространяемый пакет Microsoft Visual C++ 2015-2022 (x64).$\r$\n$\r$\nУстановите его:$\r$\n${RUNTIME_LINK}$\r$\nи запустите установку снова.$\r$\n$\r$\nОткрыть эту ссылку сейчас?"
LangString RuntimeMissing ${LANG_ENGLISH} "ORVEN Launcher needs the Microsoft Visual C++ 2015-2022 Redistributable (x64).$\r$\n$\r$\nInstall it from:$\r$\n${RUNTIME_LINK}$\r$\nand run this setup again.$\r$\n$\r$\nOpen that link now?"
LangString ProgramRunning ${LANG_RUSSIAN} "ORVEN Launcher ещё работает. Закройте его и нажмите «Повтор»."
LangString ProgramRunning ${LANG_ENGLISH} "ORVEN Launcher is still running. Close it and press Retry."

Function .onInit
  ${GetParameters} $0
  StrCpy $Passive 0
  StrCpy $Restart 0
  StrCpy $RestartArgs ""
  ; Only the part before /ARGS holds the installer's own switches.
  ${StrStr} $1 $0 "/ARGS"
  ${If} $1 != ""
    StrLen $2 $0
    StrLen $3 $1
    IntOp $2 $2 - $3
    StrCpy $4 $0 $2
    StrCpy $RestartArgs $1 "" 5
    StrCpy $5 $RestartArgs 1
    ${If} $5 == " "
      StrCpy $RestartArgs $RestartArgs "" 1
    ${EndIf}
  ${Else}
    StrCpy $4 $0
  ${EndIf}
  ClearErrors
  ${GetOptions} $4 "/P" $6
  IfErrors +2
    StrCpy $Passive 1
  ClearErrors
  ${GetOptions} $4 "/R" $6
  IfErrors +2
    StrCpy $Restart 1
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
  Call CheckRuntime
FunctionEnd

; The web-view library loads only with the Visual C++ runtime beside the system (MSVCP140.dll,
; VCRUNTIME140.dll and, since 2019, VCRUNTIME140_1.dll); the system does not carry it by itself.
Function CheckRuntime
  ${If} ${FileExists} "${RUNTIME_DIR}\msvcp140.dll"
  ${AndIf} ${FileExists} "${RUNTIME_DIR}\vcruntime140.dll"
  ${AndIf} ${FileExists} "${RUNTIME_DIR}\vcruntime140_1.dll"
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(RuntimeMissing)" /SD IDNO IDNO quit
    ExecShell "open" "${RUNTIME_LINK}"
  quit:
  SetErrorLevel 3
  Quit
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
  IfSilent 0 +2
    Abort
FunctionEnd

; Every running copy of the program holds its file open: the file can be opened for writing only
; once they have all ended. The updater ends the program right after starting this installer;
; a copy that stays is the player's to close (asked after 30 s; a silent run gives up, code 4).
!macro WAIT_FOR_PROGRAM un
Function ${un}WaitForProgram
  IfFileExists "$INSTDIR\${EXE}" 0 done
  StrCpy $0 0
  retry:
    ClearErrors
    FileOpen $1 "$INSTDIR\${EXE}" a
    IfErrors 0 free
    IntOp $0 $0 + 1
    IntCmp $0 120 ask
    Sleep 250
    Goto retry
  ask:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDRETRY again
    SetErrorLevel 4
    Quit
  again:
    StrCpy $0 0
    Goto retry
  free:
    FileClose $1
  done:
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM ""
!insertmacro WAIT_FOR_PROGRAM "un."

Section "Install"
  Call WaitForProgram
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}\${EXE}"
  File "${PROGRAM_DIR}\libwebview.dll"
  File "${PROGRAM_DIR}\libwebview-LICENSE.txt"
  SetOutPath "$INSTDIR\resources"
  File /r "${PROGRAM_DIR}\resources\*.*"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "ORVEN Project"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $Restart == 1
    Exec '"$INSTDIR\${EXE}" $RestartArgs'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Call un.WaitForProgram
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\libwebview.dll"
  Delete "$INSTDIR\libwebview-LICENSE.txt"
  ; Placed beside the program by the program itself at start, from resources\.
  Delete "$INSTDIR\steam_appid.txt"
  Delete "$INSTDIR\steam_api64.dll"
  RMDir /r "$INSTDIR\resources"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The web engine's profile (its cache); the player's settings stay for a later install.
  RMDir /r "$LOCALAPPDATA\com.orven.launcher\webview"
  RMDir "$LOCALAPPDATA\com.orven.launcher"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd
