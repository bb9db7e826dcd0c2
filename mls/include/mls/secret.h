// Secrets in memory: bytes or texts that are overwritten (OPENSSL_cleanse) before they are freed, so that
// keys, seeds and the states holding them do not linger in released memory.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mls/codec.h"

namespace tarvenn::mls {

// Overwrites the bytes with zeros, then empties the buffer.
void effacer_secret(Octets& secret);
void effacer_secret(std::string& secret);
void effacer_secret(std::vector<Octets>& secrets);
// Every key and value of a list of store entries, then the list.
void effacer_secret(std::vector<std::pair<Octets, Octets>>& entrees);

// Wipes a buffer when the scope ends, whatever the path out.
template <class T>
class EffaceurSecret {
  public:
    explicit EffaceurSecret(T& secret) : secret_(secret) {}
    EffaceurSecret(const EffaceurSecret&) = delete;
    EffaceurSecret& operator=(const EffaceurSecret&) = delete;
    ~EffaceurSecret() { effacer_secret(secret_); }

  private:
    T& secret_;
};

// Owns a secret buffer and wipes it when it is freed or replaced. Moving hands the bytes over.
template <class T>
class Secret {
  public:
    Secret() = default;
    Secret(T valeur) : valeur_(std::move(valeur)) {}
    Secret(Secret&& autre) noexcept : valeur_(std::move(autre.valeur_)) { effacer_secret(autre.valeur_); }
    Secret& operator=(Secret&& autre) noexcept {
        if (this != &autre) {
            effacer_secret(valeur_);
            valeur_ = std::move(autre.valeur_);
            effacer_secret(autre.valeur_);
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { effacer_secret(valeur_); }

    T& operator*() { return valeur_; }
    const T& operator*() const { return valeur_; }
    T* operator->() { return &valeur_; }
    const T* operator->() const { return &valeur_; }
    operator const T&() const { return valeur_; }
    operator std::string_view() const requires std::same_as<T, std::string> { return valeur_; }

  private:
    T valeur_;
};

using OctetsSecrets = Secret<Octets>;
using TexteSecret = Secret<std::string>;

}  // namespace tarvenn::mls
