# Picture measurements shared by the end-to-end scripts (ImageMagick), and a number comparison.
# Sourced; defines functions only.

# Mean grey level (0..1) of a region of a picture: mean PICTURE WxH+X+Y.
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }
# Standard deviation of the grey levels of the whole picture.
spread() { convert "$1" -colorspace Gray -format '%[fx:standard_deviation]' info:; }
# Root-mean-square difference (0..1) of two pictures of one size.
rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'; }
# True when the first number is larger than the second.
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
