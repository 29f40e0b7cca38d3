// The ID3v1 genre list with the Winamp extensions (numbers 0 to 191), for
// showing genre bytes and ID3v2 genre references such as "(13)" by name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hostkit {

// The position is the genre number, so the order is fixed: "Pop" is 13, and "Folk", the first
// extension, is 80. An entry inserted or removed would rename those after it, and one too few
// would still compile, leaving an empty name at the end.
inline constexpr std::array<std::string_view, 192> kId3Genres = {
    // ID3v1
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // Winamp extensions
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebop", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore Techno", "Terror",
    "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "Jpop", "Synthpop", "Abstract", "Art Rock", "Baroque", "Bhangra",
    "Big Beat", "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM", "Eclectic", "Electro",
    "Electroclash", "Emo", "Experimental", "Garage", "Global", "IDM", "Illbient", "Industro-Goth",
    "Jam Band", "Krautrock", "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz",
    "Post-Punk", "Post-Rock", "Psytrance", "Shoegaze", "Space Rock", "Trop Rock", "World Music",
    "Neoclassical", "Audiobook", "Audio Theatre", "Neue Deutsche Welle", "Podcast", "Indie Rock",
    "G-Funk", "Dubstep", "Garage Rock", "Psybient"};

// The name of genre number `n`, or nothing for a number off the list (255
// marks an unset ID3v1 genre).
inline std::optional<std::string_view> GenreName(uint32_t n) {
  // The views point at string literals, so they stay valid for the whole program.
  if (n < kId3Genres.size()) return kId3Genres[n];
  return std::nullopt;
}

// The name a stored genre text refers to: "(13)" and "(13)Pop" (ID3v2.3),
// a bare "13" (ID3v2.4), "(RX)" and "(CR)"; nothing for a plain name.
inline std::optional<std::string> GenreReference(std::string_view text) {
  // Only a parenthesis at the very start makes a reference; "Pop (13)" goes on as a bare text and
  // is turned away by its length.
  bool paren = !text.empty() && text.front() == '(';
  std::string_view body = text;
  if (paren) {
    // The opening parenthesis is at 0, so `close` is at least 1 and `close - 1` cannot wrap.
    // "(13)Pop" has it at 3, which leaves "13"; the text after it is ignored.
    size_t close = text.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    body = text.substr(1, close - 1);
    // These two codes are letters, so they have to be matched before the digit check below. They
    // count only in parentheses: a bare "RX" gives nothing.
    if (body == "RX") return std::string("Remix");
    if (body == "CR") return std::string("Cover");
  }
  // Three digits are enough for the list and keep `n` at 999 or less, so it cannot overflow. "()"
  // ends here as empty and "2004" as too long.
  if (body.empty() || body.size() > 3) return std::nullopt;
  uint32_t n = 0;
  for (char c : body) {
    // One character that is not a digit makes the whole text a plain name, such as "Pop".
    if (c < '0' || c > '9') return std::nullopt;
    // "13" goes 0, 1, 13; leading zeros do no harm, so "007" is 7.
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  // Catches numbers from 192 to 999, "(255)" among them.
  std::optional<std::string_view> name = GenreName(n);
  if (!name) return std::nullopt;
  // A string of its own gives the caller a terminated text, which a view does not promise.
  return std::string(*name);
}

}  // namespace hostkit
