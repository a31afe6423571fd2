/* Reads where the desktop shows through screen areas, and how much of it.
 *
 * usage: rgba_see_through SHOT1 SHOT2 SHOT3 X Y WIDTH HEIGHT...
 *
 * The three shots are binary PPM screenshots of what the compositing
 * manager shows, taken over a magenta desktop, a green one, and magenta
 * again. Where a window lets the share t of the desktop through, a pixel is
 * its own colour plus t times the desktop's, so from the first shot to the
 * second its red and blue fall and its green rises, all by t * 255. Pixels
 * that change that way, and come back in the third shot, are see-through;
 * a caret blinking or a clock ticking changes pixels some other way.
 *
 * For each area it prints one JSON object on a line: its pixels, how many
 * of them are see-through, and how many see-through pixels let through each
 * share of the desktop, in 256ths ("through": 256 counts, the first for
 * t = 0/255, the last for t = 255/255).
 */
#include <stdio.h>
#include <stdlib.h>

typedef struct
{
  int width, height;
  unsigned char *rgb;
} shot;

static int
read_ppm (const char *path, shot *s)
{
  FILE *f = fopen (path, "rb");
  int maxval;
  if (f == NULL)
    return 0;
  int ok = fscanf (f, "P6 %d %d %d", &s->width, &s->height, &maxval) == 3 && maxval == 255
           && fgetc (f) != EOF && s->width > 0 && s->height > 0;
  if (ok)
    {
      size_t size = (size_t) s->width * (size_t) s->height * 3;
      s->rgb = malloc (size);
      ok = s->rgb != NULL && fread (s->rgb, 1, size, f) == size;
    }
  fclose (f);
  return ok;
}

/* Channel differences below this are noise, not desktop. */
enum
{
  least_change = 12,
  noise = 3
};

/* The share of the desktop, in 255ths, that the pixel lets through, or -1
 * when it does not change as the desktop does. */
static int
through (const unsigned char *a, const unsigned char *b, const unsigned char *a2)
{
  for (int c = 0; c < 3; c++)
    if (abs (a[c] - a2[c]) > noise)
      return -1;
  int red = b[0] - a[0], green = b[1] - a[1], blue = b[2] - a[2];
  if (red <= -least_change && blue <= -least_change && green >= least_change
      && abs (red - blue) <= 2 * noise && abs (green + red) <= 2 * noise)
    return (green - red - blue + 1) / 3;
  return -1;
}

int
main (int argc, char **argv)
{
  if (argc < 8 || (argc - 4) % 4 != 0)
    {
      fprintf (stderr, "usage: %s SHOT1 SHOT2 SHOT3 X Y WIDTH HEIGHT...\n", argv[0]);
      return 2;
    }
  shot shots[3] = { { 0, 0, NULL } };
  for (int i = 0; i < 3; i++)
    if (!read_ppm (argv[1 + i], &shots[i]))
      {
        fprintf (stderr, "%s: cannot read %s as a binary PPM\n", argv[0], argv[1 + i]);
        return 1;
      }
  for (int i = 1; i < 3; i++)
    if (shots[i].width != shots[0].width || shots[i].height != shots[0].height)
      {
        fprintf (stderr, "%s: the shots differ in size\n", argv[0]);
        return 1;
      }

  for (int arg = 4; arg < argc; arg += 4)
    {
      long x0 = atol (argv[arg]), y0 = atol (argv[arg + 1]);
      long x1 = x0 + atol (argv[arg + 2]), y1 = y0 + atol (argv[arg + 3]);
      long seen = 0, area = 0, counts[256] = { 0 };
      for (long y = y0 < 0 ? 0 : y0; y < y1 && y < shots[0].height; y++)
        for (long x = x0 < 0 ? 0 : x0; x < x1 && x < shots[0].width; x++)
          {
            size_t at = ((size_t) y * (size_t) shots[0].width + (size_t) x) * 3;
            int share = through (shots[0].rgb + at, shots[1].rgb + at, shots[2].rgb + at);
            area++;
            if (share >= 0)
              {
                seen++;
                counts[share > 255 ? 255 : share]++;
              }
          }
      printf ("{\"pixels\": %ld, \"see_through\": %ld, \"through\": [", area, seen);
      for (int i = 0; i < 256; i++)
        printf ("%s%ld", i ? ", " : "", counts[i]);
      printf ("]}\n");
    }
  for (int i = 0; i < 3; i++)
    free (shots[i].rgb);
  return 0;
}
