// Both programs carry the application manifest that Windows reads when it
// starts them: long paths where the system allows them, the user's own
// rights with no redirection of files, and Windows 10 as the system they
// are made for.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The manifest resource of the program at path, or "" when it has none.
std::string manifest_of(const wchar_t *path) {
  HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return "";
  std::string text;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void *bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes != nullptr) text.assign(static_cast<const char *>(bytes), SizeofResource(module, found));
  FreeLibrary(module);
  return text;
}

TEST(ManifestTest, BothProgramsCarryTheirManifest) {
  // ctest runs this in the build directory, beside the programs.
  for (const wchar_t *program : {L"records.exe", L"records-dump.exe"}) {
    SCOPED_TRACE(testing::Message() << (program[7] == L'.' ? "records.exe" : "records-dump.exe"));
    const std::string manifest = manifest_of(program);
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                            "true</longPathAware>"),
              std::string::npos);
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos);
    EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos);
  }
}

}  // namespace
