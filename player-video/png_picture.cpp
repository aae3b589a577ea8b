/*
 * Converts pictures between packed 8-bit RGB and PNG bytes, wholly in memory through libpng.
 * Append and Take stand in for libpng's file access, each reaching its string through the io
 * pointer. A libpng error jumps back to the setjmp of the running function, which frees the
 * structs and reports failure.
 */
#include "player-video/png_picture.h"

#include <png.h>

#include <cstring>

namespace vantor::player_video {

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Append has already stored the bytes. Passing null instead would select libpng's own flush, which
// takes the io pointer for a FILE.
void Flush(png_structp) {}

struct Reader {
  const std::string* bytes;
  size_t at = 0;
};

void Take(png_structp png, png_bytep data, png_size_t length) {
  Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // png_error does not return, so the copy never runs short: with 10 bytes and at = 8, a request
  // for 4 fails as 2 < 4.
  if (reader->bytes->size() - reader->at < length) png_error(png, "short");
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
}

}  // namespace

std::string EncodePng(const Picture& picture) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return "";
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Quick rather than small: a still is written while the player runs.
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    // Rows are packed without padding: at width 4, row 2 starts at byte 24.
    png_write_row(png, const_cast<png_bytep>(&picture.rgb[static_cast<size_t>(y) * picture.width * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool DecodePng(const std::string& bytes, Picture* picture) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8)) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  Reader reader{&bytes};
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The signature check above did not move the reader, so libpng reads those 8 bytes again from at
  // = 0.
  png_set_read_fn(png, &reader, Take);
  png_read_info(png, info);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_palette_to_rgb(png);
  png_set_gray_to_rgb(png);
  // Applies the conversions requested above to info, so that the row size checked below is the
  // converted one.
  png_read_update_info(png, info);
  picture->width = static_cast<int>(png_get_image_width(png, info));
  picture->height = static_cast<int>(png_get_image_height(png, info));
  // A failure from here on returns false with the picture already changed.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(picture->width) * 3) png_error(png, "not RGB");
  picture->rgb.assign(static_cast<size_t>(picture->width) * picture->height * 3, 0);
  for (int y = 0; y < picture->height; ++y) {
    png_read_row(png, &picture->rgb[static_cast<size_t>(y) * picture->width * 3], nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace vantor::player_video
