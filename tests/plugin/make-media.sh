#!/usr/bin/env bash
# Generates the test media of the decoder tests from ffmpeg's synthetic sources (testsrc, sine):
# nothing is downloaded. Usage: make-media.sh OUTPUT_FOLDER
#
# Next to the clips it writes ffmpeg's own decode of chosen frames as raw 32-bit B,G,R,A rows
# (<clip>.ref<first>-<last>.bgra, frames first..last in a row), for comparing decoded pages.
set -euo pipefail
out=${1:?usage: make-media.sh OUTPUT_FOLDER}
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

video="testsrc=size=320x240:rate=25"
tone="sine=frequency=440:sample_rate=44100"

# H.264 in MP4, MOV and M4V, 10 s with AAC sound.
ff -f lavfi -i "$video:duration=10" -f lavfi -i "$tone:duration=10" \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 64k -shortest clip.mp4
ff -i clip.mp4 -c copy clip.mov
ff -i clip.mp4 -c copy -f mp4 clip.m4v
# Windows Media video and sound in ASF, as .wmv and .asf.
ff -f lavfi -i "$video:duration=10" -f lavfi -i "$tone:duration=10" \
   -c:v wmv2 -b:v 1M -c:a wmav2 -b:a 64k -shortest clip.wmv
ff -i clip.wmv -c copy -f asf clip.asf
# The same H.264 stream in an MPEG transport stream, as .mts and .m2ts.
ff -i clip.mp4 -c copy -f mpegts clip.mts
cp clip.mts clip.m2ts
# MPEG-4 part 2 in AVI.
ff -f lavfi -i "$video:duration=10" -c:v mpeg4 -q:v 2 clip.avi
# 70 s, so that the frame comes from 12 s in.
ff -f lavfi -i "testsrc=size=160x120:rate=10:duration=70" -c:v libx264 -preset veryfast -pix_fmt yuv420p long.mp4
# Rows that are no multiple of 4 bytes long: the decoder pads them.
ff -f lavfi -i "testsrc=size=322x242:rate=25:duration=4" -c:v libx264 -preset veryfast -pix_fmt yuv420p odd.mp4
# A stream to be shown turned by 90 degrees (rotation in the track header).
ff -i odd.mp4 -c copy -metadata:s:v:0 rotate=90 rotated.mp4
# Anamorphic PAL: 720 by 576 pixels of aspect 16:15, shown 768 wide.
ff -f lavfi -i "testsrc=size=720x576:rate=25:duration=4" -vf setsar=16/15 \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p anamorphic.mp4
# 1080p with BT.709 colour, for the HD matrix and the thumbnail benchmark.
ff -f lavfi -i "testsrc=size=1920x1080:rate=25:duration=10" \
   -vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p hd.mp4
# Sound only.
ff -f lavfi -i "$tone:duration=3" tone.wav
ff -f lavfi -i "$tone:duration=3" -c:a libmp3lame -b:a 96k tone.mp3
ff -f lavfi -i "$tone:duration=3" -c:a aac -b:a 64k tone.m4a
ff -f lavfi -i "$tone:duration=3" -c:a aac -b:a 64k -f adts tone.aac
ff -f lavfi -i "$tone:duration=3" -c:a wmav2 -b:a 64k tone.wma

# For the player: uncompressed YUY2 video with PCM sound in AVI, the kind of video Wine 8's video
# renderer takes (it resolves no topology for the decoded output of H.264, MPEG-4 or WMV).
ff -f lavfi -i "testsrc=size=320x240:rate=10:duration=3" -f lavfi -i "$tone:duration=3" \
   -c:v rawvideo -pix_fmt yuyv422 -c:a pcm_s16le -shortest playable.avi

# ffmpeg's RGB decode of frames first..last of a clip (with an optional input colour matrix).
ref() {
  local clip=$1 first=$2 last=$3 matrix=${4:-}
  local scale="scale=flags=bicubic"
  [ -n "$matrix" ] && scale="scale=in_color_matrix=$matrix:flags=bicubic"
  ff -i "$clip" -vf "select='between(n\\,$first\\,$last)',$scale" -vsync passthrough \
     -pix_fmt bgra -f rawvideo "$clip.ref$first-$last.bgra"
}
ref clip.mp4 46 56        # around 2 s: a fifth of 10 s
ref clip.mp4 96 104       # around 4 s: two steps in
ref clip.avi 46 56
ref clip.wmv 46 56
ref odd.mp4 16 24         # around 0.8 s
ref long.mp4 116 124      # around 12 s
ref hd.mp4 48 53 bt709
ref anamorphic.mp4 16 24
ref rotated.mp4 16 24     # turned for display as ffmpeg turns it: 242 by 322
ref playable.avi 0 29     # every frame, for the player's current image
echo "make-media: test media in $out"
