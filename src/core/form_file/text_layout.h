// The text form of a window layout, the source kept in the repo:
//
//   object Form1: TForm1
//     Caption = 'Quorvane Driver'        string ('' for a quote, #13 for a byte)
//     ClientWidth = 542                  integer
//     BorderIcons = [biSystemMenu]       set
//     Color = clBtnFace                  identifier (False and True are booleans)
//     Icon.Data = <icon>                 binary: the bytes of the asset named icon
//     Picture.Data = <TBitmap banner>    binary: picture data of class TBitmap
//     object Button1: TButton            child objects, in order
//       ...
//     end
//   end
//
// '//' starts a comment that runs to the end of the line.
#pragma once

#include <functional>
#include <string>

#include "core/form_file/form_stream.h"

namespace core {

struct TextError {
  int line = 0;
  std::string message;
  std::string ToString() const;  // "line 12: ..."
};

// Returns the bytes of the asset called name, or false with *error set.
using AssetLookup = std::function<bool(const std::string& name, std::string* bytes, std::string* error)>;

bool ParseTextLayout(const std::string& text, const AssetLookup& lookup, Object* root, TextError* error);

}  // namespace core
