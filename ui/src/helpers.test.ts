import { describe, expect, it } from 'vitest';
import { error_text } from './native/errors';
import { assetUrl } from './native/asset';
import { mayOpen, serviceDomain } from './config';
import { targetLabel } from './labels';
import { isMinibar } from './Root';

describe('error_text', () => {
  it.each([
    ['a text as it is', 'That API key isn\'t valid.', 'That API key isn\'t valid.'],
    ['an error object by its message', new Error('boom'), 'boom'],
    ['null', null, 'Something went wrong'],
    ['an object that is no error', { message: 'sneaky' }, 'Something went wrong'],
    ['a number', 42, 'Something went wrong'],
  ])('%s', (_, failure, text) => expect(error_text(failure)).toBe(text));
});

describe('service addresses', () => {
  it.each([
    ['https://app.kavelo.com', 'kavelo.com'],
    ['https://www.render.example.co.uk', 'render.example.co.uk'],
    ['https://localhost:8443', 'localhost'],
    ['https://127.0.0.1:8443', '127.0.0.1'],
  ])('the domain of %s is %s', (base, domain) => expect(serviceDomain(base)).toBe(domain));

  it.each([
    ['https://app.kavelo.com/app/subscription', true],
    ['https://cdn.example.net/render.png', true],
    ['http://app.kavelo.com/app', false],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['asset://localhost/%2Ftmp%2Fa.jpg', false],
    ['not a url', false],
  ])('open_url %s: %s', (url, allowed) => expect(mayOpen(url)).toBe(allowed));
});

describe('targetLabel', () => {
  it.each([
    [null, null],
    [{ app: 'other', label: 'Paint' }, 'Paint'],
    [{ app: 'rhino', label: 'Rhino 8' }, 'Rhino'],
    [{ app: '3dsmax', label: '3ds Max 2025' }, '3ds Max'],
    [{ app: 'archicad', label: 'Archicad 27' }, 'Archicad 27'],
    [{ app: 'toString', label: 'Odd' }, 'Odd'],
  ])('%j → %s', (target, label) => expect(targetLabel(target)).toBe(label));
});

describe('root switch and asset addresses', () => {
  it.each([
    ['?view=minibar', true],
    ['?x=1&view=minibar', true],
    ['', false],
    ['?view=main', false],
    ['?view=Minibar', false],
  ])('%s is the capture bar: %s', (search, bar) => expect(isMinibar(search)).toBe(bar));

  it('encodes the whole path into one segment', () => {
    expect(assetUrl('/home/u/.config/Kavelo/captures/a b#1.jpg')).toBe(
      'asset://localhost/%2Fhome%2Fu%2F.config%2FKavelo%2Fcaptures%2Fa%20b%231.jpg',
    );
  });
});
