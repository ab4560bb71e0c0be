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
    }
}
