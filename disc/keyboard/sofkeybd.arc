SBKBARC1 A placeholder of our own: the keyboard stand-in draws its own keys.
