#pragma once

#include <filesystem>
#include <string_view>

// Where the OAuth2 login keeps its two files. They change every pass (the
// cached access token) or on every use (a refresh token that Microsoft
// rotates), so they live in the working folder beside orvane.log, the one
// folder the scheduled task's account may write; the program folder, which
// holds the configuration, is read-only for that account. Each install has a
// working folder of its own, so two installs never share a token.
namespace orvane {

inline constexpr std::string_view kTokenCacheFile = "oauth2_token_cache";
inline constexpr std::string_view kRefreshTokenFile = "oauth2_refresh_token";

// The working folder, absolute: where the token files are.
std::filesystem::path token_folder();

// Moves the token files that earlier versions kept in `old_folder` (beside the
// configuration) into `folder`, once: a file is moved only where `folder` has
// none of that name, so a file moved before, or one written since, is never
// replaced. The secret goes through write_private_file (its owner and
// protection as for any token file); an old file that cannot be removed (the
// program folder read-only, as it should be) is left with a line saying to
// delete it. Logs what it moved and why it could not; never fails.
void move_token_files(const std::filesystem::path& old_folder, const std::filesystem::path& folder) noexcept;

}  // namespace orvane
