#ifndef RGBA_ENGINE_HOLDER_H
#define RGBA_ENGINE_HOLDER_H

/* Owns one pointer that a C library handed over, and gives it back to the
 * library's own release function when it goes out of scope. */
template <typename T, void (*release) (T *)> class holder
{
public:
  explicit holder (T *owned) : owned_ (owned) {}
  ~holder ()
  {
    if (owned_ != nullptr)
      release (owned_);
  }
  holder (const holder &) = delete;
  holder &operator= (const holder &) = delete;

  T *get () const { return owned_; }

private:
  T *owned_;
};

#endif /* RGBA_ENGINE_HOLDER_H */
