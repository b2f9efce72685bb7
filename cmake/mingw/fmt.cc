// The compiled part of fmt for the MinGW cross build: Debian ships fmt's headers
// for every target but its library only for the host. Compiling it here once
// spares every other file the whole implementation that FMT_HEADER_ONLY
// would pull in (several seconds each). The instantiations are those that
// fmt/format.h declares extern or leaves to its library.
#include <fmt/format-inl.h>

// ORVANE_FMT_MAJOR comes from toolchain.env.
#if FMT_VERSION / 10000 != ORVANE_FMT_MAJOR
#error "written for the fmt of toolchain.env; check the instantiations below against fmt/format.h"
#endif

FMT_BEGIN_NAMESPACE
namespace detail {

template auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;

template locale_ref::locale_ref(const std::locale& loc);
template auto locale_ref::get<std::locale>() const -> std::locale;

template auto thousands_sep_impl<char>(locale_ref) -> thousands_sep_result<char>;
template auto thousands_sep_impl<wchar_t>(locale_ref) -> thousands_sep_result<wchar_t>;
template auto decimal_point_impl(locale_ref) -> char;
template auto decimal_point_impl(locale_ref) -> wchar_t;

}  // namespace detail
FMT_END_NAMESPACE
