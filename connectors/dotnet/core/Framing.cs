using System;

namespace Kavelo.Connector
{
    public static class Framing
    {
        /// <summary>The middle part of a source picture that has the proportions of
        /// the output: (x, y, width, height) in source pixels.</summary>
        public static int[] CenterCrop(int sourceWidth, int sourceHeight, int width, int height)
        {
            int cw = sourceWidth, ch = sourceHeight;
            if ((long)sourceWidth * height > (long)sourceHeight * width)
                cw = Math.Max(1, (int)Math.Round((double)sourceHeight * width / height));
            else
                ch = Math.Max(1, (int)Math.Round((double)sourceWidth * height / width));
            return new[] { (sourceWidth - cw) / 2, (sourceHeight - ch) / 2, cw, ch };
        }

        /// <summary>For a host that exports a view at the view's own proportions with
        /// one side given in pixels: the side to give and its length, so that the
        /// picture covers a width x height frame without being enlarged. A frame
        /// narrower than the view gets its height, any other its width. A view of
        /// unknown size counts as square.</summary>
        public static (bool FitHeight, int Pixels) CoverFit(double viewWidth, double viewHeight, int width, int height)
        {
            if (!(viewWidth > 0 && viewHeight > 0)) viewWidth = viewHeight = 1;
            bool narrower = width * viewHeight < height * viewWidth;
            return narrower ? (true, height) : (false, width);
        }
    }
}
