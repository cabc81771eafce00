// The installer kind this program file was packaged in, for the shell to answer the bundle
// type from: "NSS" (the NSIS installer), in a data section of its own.
__attribute__((section(".instknd"), used)) extern const char orven_installer_kind[4] = "NSS";
