// Whole-word search for the screening of messages: a keyword counts only where the characters around it
// are not letters or numbers of any script.
#pragma once

#include <string_view>

namespace tarvenn::chiffrement {

// Byte search, case and accents as given; an occurrence with a letter or number just before or just after
// it is skipped and the search resumes after it. An empty keyword is never found.
bool contient_mot_entier(std::string_view texte, std::string_view mot);

}  // namespace tarvenn::chiffrement
