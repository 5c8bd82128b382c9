/*
 * Turns the system's own descriptions of fonts, pictures and message boxes into wxWidgets objects,
 * and a box's result back into the platform's codes.
 */
#include "ui/helper/wx_common.h"

#include <wx/fontenum.h>

#include <cstdlib>
#include <cstring>

#include "ui/bitmaps.h"

namespace ui::wx {

wxFont hangulFont(int points) {
  // The order is the preference: the first installed face wins.
  for (const char* face : {"NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR"}) {
    if (wxFontEnumerator::IsValidFacename(face)) return wxFont(wxFontInfo(points).FaceName(face));
  }
  return wxFont(wxFontInfo(points));
}

wxBitmap bitmapById(int id) {
  std::optional<ui::Bitmap> bitmap = ui::bitmapById(id);
  if (!bitmap) return wxBitmap();
  // wxImage takes ownership of malloc'ed data only; give it a copy it owns.
  auto* data = static_cast<unsigned char*>(malloc(bitmap->rgb.size()));
  // The copy also outlives nothing it depends on: the image frees its own block, and the vector
  // frees the original.
  memcpy(data, bitmap->rgb.data(), bitmap->rgb.size());
  wxImage image(bitmap->width, bitmap->height, data);
  return wxBitmap(image);
}

int showMessageBox(wxWindow* parent, const plat::MessageBoxRequest& request) {
  long style = wxCENTRE | wxSTAY_ON_TOP;
  // The low four bits of the type choose the buttons and the next four the icon, independently:
  // MB_YESNO | MB_ICONQUESTION sets wxYES_NO here and wxICON_QUESTION below. An unknown button set
  // falls back to OK alone, an unknown icon to none.
  switch (request.type & 0xF) {
    case plat::MB_OKCANCEL: style |= wxOK | wxCANCEL; break;
    case plat::MB_YESNO: style |= wxYES_NO; break;
    default: style |= wxOK;
  }
  switch (request.type & 0xF0) {
    case plat::MB_ICONERROR: style |= wxICON_ERROR; break;
    case plat::MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case plat::MB_ICONWARNING: style |= wxICON_WARNING; break;
    case plat::MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
  }
  wxMessageDialog box(parent, wxString::FromUTF8(request.text.c_str()), wxString::FromUTF8(request.caption.c_str()),
                      style);
  switch (box.ShowModal()) {
    case wxID_CANCEL: return plat::IDCANCEL;
    case wxID_YES: return plat::IDYES;
    case wxID_NO: return plat::IDNO;
    default: return plat::IDOK;
  }
}

}  // namespace ui::wx
