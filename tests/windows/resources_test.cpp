// The executable's own resources, read back as the system sees them: version information,
// the default window icon group and the application manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::vector<std::uint8_t> own_version_info() {
  wchar_t path[MAX_PATH] = {};
  // nullptr names the running executable.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  // The size is 0 when there is no version resource, and then an empty vector is returned.
  std::vector<std::uint8_t> info(GetFileVersionInfoSizeW(path, &ignored));
  if (info.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data())) return {};
  return info;
}

std::wstring version_string(std::vector<std::uint8_t> &info, const std::wstring &key) {
  void *value = nullptr;
  UINT length = 0;
  // The block name joins language 0000 and code page 04b0, the same pair the Translation check
  // below expects.
  const std::wstring query = L"\\StringFileInfo\\000004b0\\" + key;
  // A missing key gives "<missing>", so a failed comparison shows which value is absent.
  if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || length == 0) return L"<missing>";
  // length counts the terminating null, so "1.0.0" reports 6 and 5 characters are kept.
  return std::wstring(static_cast<const wchar_t *>(value), length - 1);
}

TEST(Resources, VersionInformationNamesTheProduct) {
  auto info = own_version_info();
  ASSERT_FALSE(info.empty());

  struct Entry {
    const wchar_t *key;
    const wchar_t *value;
  };
  const Entry entries[] = {
      {L"CompanyName", L"KELMORA WORKS"}, {L"FileDescription", L"Zorvek Podcast"},
      {L"FileVersion", L"1.0.0"},         {L"ProductName", L"Zorvek Podcast"},
      {L"ProductVersion", L"1.0.0"},
  };
  for (const auto &[key, value] : entries) EXPECT_EQ(version_string(info, key), value) << key;
  EXPECT_NE(version_string(info, L"LegalCopyright").find(L"\u00a9 KELMORA WORKS"), std::wstring::npos);

  WORD *translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void **>(&translation), &length));
  // Exactly one language and code page pair, two WORDs long.
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);
}

TEST(Resources, FixedVersionInformationIsThatOfAnApplication) {
  auto info = own_version_info();
  ASSERT_FALSE(info.empty());
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));

  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first, so this is major 1 in the high word and minor 0 in the low
  // word, matching "1.0.0".
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  // A file date of zero in both halves.
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

TEST(Resources, AreInUnitedStatesEnglish) {
  struct Resource {
    LPCWSTR type;
    LPCWSTR name;
  };
  const Resource resources[] = {
      {RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO)},
      {RT_GROUP_ICON, MAKEINTRESOURCEW(32512)},
      {RT_MANIFEST, MAKEINTRESOURCEW(1)},
  };
  for (const auto &[type, name] : resources) {
    // FindResourceExW finds a resource only under the exact language given. Each resource must
    // therefore be stored as United States English, not only as a neutral resource.
    EXPECT_NE(FindResourceExW(nullptr, type, name, english_us), nullptr)
        << "type " << reinterpret_cast<ULONG_PTR>(type) << " name " << reinterpret_cast<ULONG_PTR>(name);
  }
}

}  // namespace
